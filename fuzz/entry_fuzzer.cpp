// Sequences of commands through SIDE_entry on a module attached to the
// emulated board, with argument blocks and the board's answers taken from
// the input.
//
// Input, read front to back (bytes past the end read as 0):
//   byte 0        bit 0: name the service first (SIDE_CMD_SETSERVICES);
//                 bit 1: then ask for its availability (base command 1);
//                 bits 2..7: the serviceIndex it is given.
//   then steps, at most kMaxSteps:
//     byte < 0xE0 an application command (SIDE_CMD_SERVICE):
//                 code byte: < kCodeCount picks a registered code, else a
//                 whole 32-bit code word follows; handle byte: bits 0..1 the
//                 access mode, bit 2 set: the service's own index, else bits
//                 3..7 another; with bit 7 and bit 2 both set, a whole
//                 handle word follows instead. Then the argument block's
//                 bytes, as many as the code's block has.
//     byte >= 0xE0 an entry command: number byte - 0xE0 (0xFF: a whole
//                 command word follows), then what its block needs.
//   Each register request the driver makes takes one more byte: below
//   0xC0 the board answers as it is; 0xC0..0xDF it answers and a result word
//   replaces its result; 0xE0..0xEF it does nothing and a result word is the
//   answer; 0xF0..0xFF it answers and a word replaces the value read.
//
// Every argument block is valid memory of exactly the size its command
// uses, with the input's contents, so that the sanitizers catch any access
// beyond it. Commands that pause (1 ms each) are capped per input to keep
// the fuzzer fast; past the cap their steps become status reads.
//
// What is checked beyond "no crash, no sanitizer report":
//   - an entry command outside the table answers ERR_BAD_COMMAND;
//   - an application command that does not reach a handler (no service with
//     that index, code not registered, a changing command under read-only
//     access) answers ERR_CMD_UNSUPPORTED or ERR_READ_ONLY_ACCESS and makes
//     no register request;
//   - a command that ran answers one of the statuses the commands have;
//   - a command one of whose requests was answered with anything but 0
//     answers ERR_BASE_REQUEST_FAILED, and only such a command does (the
//     availability query, whose block search and first-use reset keep
//     their own rules, never does); a module never attached makes no
//     request;
//   - every register request carries the service's own serviceIndex;
//   - no command writes the reply pair back into the service block.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "creation_check.h"
#include "emu/board.h"
#include "host/command_catalogue.h"
#include "mdacout/side.h"

namespace {

constexpr int kMaxSteps = 64;
constexpr int kMaxPausingCommands = 2;

// Input: the fuzzer's bytes, read front to back.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t Word() {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return word;
  }
  void Fill(void* out, std::size_t count) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = Byte();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The registered codes, their blocks, and which may run under read-only
// access: the rows of the command catalogue.
using CodeInfo = host::CommandRow;
constexpr std::span<const CodeInfo> kCodes(host::kCatalogue);
constexpr std::size_t kCodeCount = kCodes.size();

// The commands that pause between their steps; an input runs only a few of
// them, so that it stays quick.
bool Pauses(std::uint32_t code) {
  for (std::uint32_t pausing :
       {DACCMD_PULSE_BIT1, DACCMD_STROBE, DACCMD_RESET, DACCMD_SET_SEL0, DACCMD_SET_SEL1}) {
    if (code == pausing) return true;
  }
  return false;
}

const CodeInfo* FindCode(std::uint32_t code) {
  for (const CodeInfo& info : kCodes) {
    if (info.code == code) return &info;
  }
  return nullptr;
}

// The base module of one input: the emulated board, with answers bent by
// the input, and the checks on the requests that reach it.
struct FuzzBase {
  SideBaseObject head;
  emu::Board* board;
  Input* input;
  std::int32_t serviceIndex;  // the index the service bears now
  std::uint64_t requests;
  std::uint64_t failedAnswers;  // requests answered with anything but 0
  // Requests that came with a null base object (and were failed).
  static inline std::uint64_t answeredWithoutObject = 0;

  static std::int32_t Entry(void* object, std::uint32_t, std::uint32_t op, RegRequest* request) {
    fuzz::Require(request != nullptr, "a request comes with its record");
    // Attached with a null base object (the input can ask for that): the
    // driver passes on what it was given, and there is no board to ask.
    if (object == nullptr) {
      ++answeredWithoutObject;
      return emu::kErrOperation;
    }
    auto* self = static_cast<FuzzBase*>(object);
    ++self->requests;
    const std::int32_t answer = Answer(self, op, request);
    if (answer != 0) ++self->failedAnswers;
    return answer;
  }

  static std::int32_t Answer(FuzzBase* self, std::uint32_t op, RegRequest* request) {
    fuzz::Require(request->serviceIndex == self->serviceIndex,
                  "a request carries the service's own serviceIndex");
    const std::uint8_t mode = self->input->Byte();
    if (mode < 0xC0) return self->board->Handle(op, request);
    if (mode < 0xE0) {
      self->board->Handle(op, request);
      return static_cast<std::int32_t>(self->input->Word());
    }
    if (mode < 0xF0) return static_cast<std::int32_t>(self->input->Word());
    const std::int32_t result = self->board->Handle(op, request);
    if (op == REG_READ_DIRECT || op == REG_READ_INDIRECT) request->value = self->input->Word();
    return result;
  }
};

// Block: an argument block of exactly `size` bytes from the input (null
// for size 0).
std::unique_ptr<std::uint8_t[]> Block(Input& input, std::size_t size) {
  if (size == 0) return nullptr;
  auto block = std::make_unique<std::uint8_t[]>(size);
  input.Fill(block.get(), size);
  return block;
}

class Session {
 public:
  Session(Input& input, const std::string& namePrefix) : input_(input), namePrefix_(namePrefix) {
    base_.head.pid = board_.Config().pid;
    base_.board = &board_;
    base_.input = &input_;
    base_.serviceIndex = -1;
    Create();
  }
  ~Session() { Destroy(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void NameService(std::int32_t index) {
    ServiceListEntry entry{};
    std::snprintf(entry.name, sizeof entry.name, "%s", namePrefix_.c_str());
    entry.serviceIndex = index;
    SideServiceListBlock list{1, 0, &entry};
    if (SIDE_entry(module_, nullptr, SIDE_CMD_SETSERVICES, &list) == SIDE_OK) {
      base_.serviceIndex = index;
    }
  }

  // OwnIndex: the index the service bears (before it has one, 0).
  std::uint32_t OwnIndex() const {
    return base_.serviceIndex >= 0 ? static_cast<std::uint32_t>(base_.serviceIndex) : 0u;
  }

  // ServiceStep: an application command described by the input (code
  // byte, handle byte, see the top of the file).
  void ServiceStep() {
    const std::uint8_t selector = input_.Byte();
    const std::uint32_t code = selector < kCodeCount ? kCodes[selector].code : input_.Word();
    const std::uint8_t how = input_.Byte();
    std::uint32_t handle;
    if ((how & 0x84u) == 0x84u) {
      handle = input_.Word();
    } else {
      const std::uint32_t index = (how & 4u) != 0 ? OwnIndex() : static_cast<std::uint32_t>(how >> 3);
      handle = SIDE_HANDLE_WORD(index, how & 3u);
    }
    Service(handle, code);
  }

  void Service(std::uint32_t handle, std::uint32_t code) {
    const CodeInfo* info = FindCode(code);
    if (info != nullptr && Pauses(info->code) && ++pausing_ > kMaxPausingCommands) {
      info = FindCode(DACCMD_GET_STATUS);
      code = info->code;
    }
    std::unique_ptr<std::uint8_t[]> args = Block(input_, info != nullptr ? info->blockBytes : 16);
    // The data of a block write is memory of the size it claims.
    std::unique_ptr<std::uint8_t[]> data;
    if (code == DACCMD_WRITE_DATA) {
      const std::uint8_t length = input_.Byte();
      data = Block(input_, length);
      DataWrite write{data.get(), length};
      std::memcpy(args.get(), &write, sizeof write);
    }
    SideServiceBlock block{handle, input_.Word(), code, args.get()};
    const std::uint64_t before = base_.requests;
    const std::uint64_t failedBefore = base_.failedAnswers + FuzzBase::answeredWithoutObject;
    const std::int32_t status = SIDE_entry(module_, nullptr, SIDE_CMD_SERVICE, &block);
    const bool made = base_.requests != before;
    const bool failedAnswer = base_.failedAnswers + FuzzBase::answeredWithoutObject != failedBefore;
    fuzz::Require(block.code == code && block.args == args.get(), "no command writes the reply pair back");

    const auto index = static_cast<std::int32_t>((handle >> 16) & 0x3Fu);
    const std::uint32_t access = (handle >> 23) & 3u;
    if (index != base_.serviceIndex || info == nullptr) {
      fuzz::Require(status == ERR_CMD_UNSUPPORTED && !made,
                    "a command that reaches no handler is unsupported and touches nothing");
      return;
    }
    if (access == ACCESS_READONLY && !info->readOnly) {
      fuzz::Require(status == ERR_READ_ONLY_ACCESS && !made,
                    "a changing command under read-only access is refused untouched");
      return;
    }
    const bool leadFields = code == DACCMD_SET_LEADFIELDS || code == DACCMD_GET_LEADFIELDS;
    fuzz::Require(status == SIDE_OK || (leadFields && status == WARN_NOT_READY) ||
                      (code == DACCMD_PULSE_WAIT && status == ERR_WAIT_TIMEOUT) ||
                      (code == SVC_CMD_BASE3 && status == ERR_CMD_UNSUPPORTED) ||
                      (status == ERR_NOT_ATTACHED && !made) || status == ERR_BASE_REQUEST_FAILED,
                  "a command that ran answers one of its own statuses");
    fuzz::Require((status == ERR_BASE_REQUEST_FAILED) == (failedAnswer && code != SVC_CMD_GETCAPS),
                  "a failed request, and only that, makes a command answer ERR_BASE_REQUEST_FAILED");
  }

  void Entry(std::int32_t command) {
    std::int32_t status = 0;
    switch (command) {
      case SIDE_CMD_ATTACH: {
        SideAttachBlock attach{};
        const std::uint8_t flags = input_.Byte();
        attach.baseObject = (flags & 1) != 0 ? nullptr : &base_;
        attach.baseEntry = (flags & 2) != 0 ? nullptr : &FuzzBase::Entry;
        input_.Fill(attach.name, sizeof attach.name);
        status = SIDE_entry(module_, nullptr, command, &attach);
        break;
      }
      case SIDE_CMD_SERVICE: ServiceStep(); return;
      case SIDE_CMD_DESTROY:
        // The module ends; the session goes on with a new one.
        Destroy();
        Create();
        return;
      case SIDE_CMD_GETINFO: {
        const std::uint32_t declared = input_.Word() & 0x3FFu;
        std::vector<std::uint8_t> info(std::max<std::size_t>(declared, SIDE_INFO_MIN_SIZE));
        std::memcpy(info.data(), &declared, sizeof declared);
        SideInfoBlock block{(input_.Byte() & 1) != 0 ? nullptr : reinterpret_cast<SideInfo*>(info.data())};
        status = SIDE_entry(module_, nullptr, command, &block);
        break;
      }
      case SIDE_CMD_GETDATA: {
        const std::uint8_t length = input_.Byte();
        std::vector<std::uint8_t> buffer(length);
        std::uint32_t needed = 0;
        SideDataBlock block{buffer.data(), length, (length & 1) != 0 ? nullptr : &needed};
        status = SIDE_entry(module_, nullptr, command, &block);
        break;
      }
      case SIDE_CMD_GETVERSION: {
        SideVersionRecord record{};
        SideVersionBlock block{(input_.Byte() & 1) != 0 ? nullptr : &record};
        status = SIDE_entry(module_, nullptr, command, &block);
        break;
      }
      case SIDE_CMD_SETSERVICES:
      case SIDE_CMD_GETSERVICES: {
        const std::uint32_t count = input_.Byte() % 4u;
        std::vector<ServiceListEntry> entries(count);
        for (ServiceListEntry& entry : entries) {
          input_.Fill(&entry, sizeof entry);
          // Object names stay this process's own; the rest of the name
          // field is the input's, NUL or not.
          std::memcpy(entry.name, namePrefix_.data(), namePrefix_.size());
          entry.serviceIndex = static_cast<std::int32_t>(entry.serviceIndex & 0x3F);
        }
        SideServiceListBlock block{count, input_.Word(), count == 0 ? nullptr : entries.data()};
        status = SIDE_entry(module_, nullptr, command, &block);
        if (command == SIDE_CMD_SETSERVICES && status == SIDE_OK && count > 0) {
          base_.serviceIndex = entries[0].serviceIndex;
        }
        break;
      }
      case SIDE_CMD_ISSUPPORTED: {
        SideSupportedBlock block{static_cast<std::int32_t>(input_.Word()), input_.Word(), input_.Word()};
        status = SIDE_entry(module_, nullptr, command, &block);
        break;
      }
      default: {
        std::unique_ptr<std::uint8_t[]> args = Block(input_, 16);
        status = SIDE_entry(module_, nullptr, command, args.get());
        const bool inTable = command >= 0 && command < 19 && command != 9 && command != 10;
        if (!inTable) {
          fuzz::Require(status == ERR_BAD_COMMAND, "a command outside the table is refused");
        }
        break;
      }
    }
    (void)status;
  }

 private:
  void Create() {
    const InitRecord settings[] = {MakeSetting("pulsetimeout", "5")};
    const std::int32_t type = SIDE_initData(&module_, nullptr, settings, 1);
    fuzz::Require(module_ != nullptr && type > 0, "a module without identification data");
    base_.serviceIndex = -1;
    SideAttachBlock attach{&base_, &FuzzBase::Entry, "DAC0"};
    SIDE_entry(module_, nullptr, SIDE_CMD_ATTACH, &attach);
  }
  void Destroy() {
    if (module_ != nullptr) SIDE_entry(module_, nullptr, SIDE_CMD_DESTROY, nullptr);
    module_ = nullptr;
  }
  static InitRecord MakeSetting(const char* key, const char* value) {
    InitRecord record{};
    std::snprintf(record.key, sizeof record.key, "%s", key);
    std::snprintf(record.value, sizeof record.value, "%s", value);
    return record;
  }

  Input& input_;
  std::string namePrefix_;
  emu::Board board_;
  FuzzBase base_{};
  void* module_ = nullptr;
  int pausing_ = 0;
};

// NamePrefix: the start of every service name of this process ("F" and the
// process id), so that parallel fuzzing processes never share an object.
const std::string& NamePrefix() {
  static const std::string prefix = "F" + std::to_string(getpid() % 10000000);
  return prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  Session session(input, NamePrefix());
  const std::uint8_t setup = input.Byte();
  if ((setup & 1) != 0) session.NameService(setup >> 2);
  if ((setup & 2) != 0) {
    session.Service(SIDE_HANDLE_WORD(session.OwnIndex(), ACCESS_NORMAL), SVC_CMD_GETCAPS);
  }
  for (int step = 0; step < kMaxSteps && !input.Empty(); ++step) {
    const std::uint8_t kind = input.Byte();
    if (kind < 0xE0) {
      session.ServiceStep();
    } else {
      session.Entry(kind == 0xFF ? static_cast<std::int32_t>(input.Word()) : kind - 0xE0);
    }
  }
  return 0;
}
