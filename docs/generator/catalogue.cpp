/*
 * Builds the reference's command tables: for entry commands and for service commands, a list of
 * documents with argument layouts, an example and probes. A probe pairs a set-up stage and an
 * optional change to the rig with a closure that fills an argument block and sends the command;
 * building the lists sends nothing, the closures do so when they are run. Layout offsets and sizes
 * come from the real structures, while the meanings are written by hand. The service list is
 * finally put into the order of the host's command catalogue, which also decides which commands
 * appear.
 */
#include "catalogue.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "host/command_catalogue.h"
#include "host/dac_module.h"
#include "mdacout/side.h"

namespace reference {

// Reads the block as an array of 32-bit words: index 2 gives bytes 8 to 11. The copy avoids
// reading the bytes through a pointer of another type. The index is not checked, so the caller
// keeps 4 * index + 4 within the block.
std::uint32_t Block::Word(std::size_t index) const {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes + 4 * index, sizeof word);
  return word;
}

namespace {

// Name and offset are taken from the structure itself, so they follow it when a member moves, and
// a renamed member fails to compile until its row is changed. Kind, count and meaning are typed by
// hand and must be kept in step. The count is in words for Word fields but in bytes for Text and
// Bytes.
#define FIELD(Type, member, kind, count, meaning) \
  Field { #member, FieldKind::kind, count, offsetof(Type, member), meaning }

// ---- argument blocks of the entry commands --------------------------------

Layout AttachLayout() {
  return {"SideAttachBlock",
          sizeof(SideAttachBlock),
          {FIELD(SideAttachBlock, baseObject, Pointer, 1,
                 "the base module's own module object (SideBaseObject first)"),
           FIELD(SideAttachBlock, baseEntry, Pointer, 1, "the base module's register callback (BaseEntryFn)"),
           FIELD(SideAttachBlock, name, Text, 32, "the module's name; at most 31 characters are kept")}};
}

// This argument block holds only a pointer. The record behind it has a layout of its own, and the
// command's document lists both, the block first; SideVersionBlock and SideServiceListBlock are
// split in the same way.
Layout InfoBlockLayout() {
  return {"SideInfoBlock",
          sizeof(SideInfoBlock),
          {FIELD(SideInfoBlock, info, Pointer, 1, "the caller's SideInfo record")}};
}

// The tail's length is what the minimum size leaves after the fields before it: 4 + 4 + 4 + 148 +
// 8 = 168 bytes, so a record of 280 has a tail of 112. A field added before the tail changes the
// 168 too.
Layout InfoLayout() {
  return {"SideInfo",
          sizeof(SideInfo),
          {FIELD(SideInfo, size, Word, 1, "in: the record's size as the caller declares it, at least 280"),
           FIELD(SideInfo, reserved, Word, 1, "left as the caller set it"),
           FIELD(SideInfo, type, Word, 1, "out: the module's type"),
           FIELD(SideInfo, product, Text, 148, "out: \"MEZDACOUT\""),
           FIELD(SideInfo, version, Bytes, 8, "out: the version pair 0x10000, 0"),
           FIELD(SideInfo, tail, Bytes, SIDE_INFO_MIN_SIZE - 168, "out: zero, up to the declared size")}};
}

Layout DataLayout() {
  return {"SideDataBlock",
          sizeof(SideDataBlock),
          {FIELD(SideDataBlock, buffer, Pointer, 1, "the caller's buffer"),
           FIELD(SideDataBlock, size, Word, 1, "in: the buffer's size in bytes"),
           FIELD(SideDataBlock, needed, Pointer, 1, "out: a word that receives the size needed")}};
}

Layout VersionBlockLayout() {
  return {"SideVersionBlock",
          sizeof(SideVersionBlock),
          {FIELD(SideVersionBlock, record, Pointer, 1, "the caller's SideVersionRecord")}};
}

Layout VersionLayout() {
  return {"SideVersionRecord",
          sizeof(SideVersionRecord),
          {FIELD(SideVersionRecord, head, Bytes, 12, "not written"),
           FIELD(SideVersionRecord, version, Bytes, 8, "out: the version pair 0x10000, 0")}};
}

Layout ServiceLayout() {
  return {"SideServiceBlock",
          sizeof(SideServiceBlock),
          {FIELD(SideServiceBlock, handle, Word, 1,
                 "in: handle word, service index in bits 16..21, access in bits 23..24"),
           FIELD(SideServiceBlock, unused, Word, 1, "not read"),
           FIELD(SideServiceBlock, code, Word, 1,
                 "in: the service command's code (replaced if a handler fills the reply pair)"),
           FIELD(SideServiceBlock, args, Pointer, 1, "in: the service command's argument block (likewise)")}};
}

Layout ServiceListLayout() {
  return {
      "SideServiceListBlock",
      sizeof(SideServiceListBlock),
      {FIELD(SideServiceListBlock, count, Word, 1, "in: entries in the caller's array"),
       FIELD(SideServiceListBlock, services, Word, 1, "out: the module's number of services, written first"),
       FIELD(SideServiceListBlock, entries, Pointer, 1, "the caller's array of ServiceListEntry")}};
}

Layout ServiceEntryLayout() {
  return {"ServiceListEntry",
          sizeof(ServiceListEntry),
          {FIELD(ServiceListEntry, name, Text, 16, "the service's name, at most 15 characters"),
           FIELD(ServiceListEntry, attribute, Word, 1, "the service's attribute word"),
           FIELD(ServiceListEntry, serviceIndex, SignedWord, 1, "the service's index")}};
}

Layout SupportedLayout() {
  return {"SideSupportedBlock",
          sizeof(SideSupportedBlock),
          {FIELD(SideSupportedBlock, serviceIndex, SignedWord, 1, "in: a service index, compared whole"),
           FIELD(SideSupportedBlock, unused, Word, 1, "not read"),
           FIELD(SideSupportedBlock, code, Word, 1, "in: a service command code")}};
}

// ---- argument blocks of the service commands ------------------------------

Layout Words(const std::string& type, std::vector<std::string> meanings) {
  // Describes a block that is just consecutive 32-bit words with no structure type behind it. The
  // meanings set everything: two of them give a size of 8 and the fields "word 0" at offset 0 and
  // "word 1" at offset 4.
  Layout layout{type, 4 * meanings.size(), {}};
  for (std::size_t i = 0; i < meanings.size(); ++i) {
    layout.fields.push_back({"word " + std::to_string(i), FieldKind::Word, 1, 4 * i, meanings[i]});
  }
  return layout;
}

Layout LeadFieldsLayout() {
  return {
      "LeadFields",
      sizeof(LeadFields),
      {FIELD(LeadFields, selLow, Word, 1, "5 bits: bits 4..0 of register 5 of the leading block"),
       FIELD(LeadFields, flag6, Word, 1, "1 bit: bit 6"), FIELD(LeadFields, flag7, Word, 1, "1 bit: bit 7"),
       FIELD(LeadFields, selHigh, Word, 1, "5 bits: bits 12..8"),
       FIELD(LeadFields, flag14, Word, 1, "1 bit: bit 14")}};
}

Layout DataWriteLayout() {
  return {"DataWrite",
          sizeof(DataWrite),
          {FIELD(DataWrite, data, Pointer, 1, "the data, handed to the base module's block write"),
           FIELD(DataWrite, size, Word, 1, "its size in the base module's unit, passed on unchanged")}};
}

Layout ChipAccessLayout() {
  return {"ChipAccess",
          sizeof(ChipAccess),
          {FIELD(ChipAccess, select, Word, 1, "2 bits: the chip port's select value (a read uses 2 for 3)"),
           FIELD(ChipAccess, address, Word, 1, "8 bits (7 for a read): chip register address"),
           FIELD(ChipAccess, data, Word, 1, "8 bits: the byte to write, or the byte read")}};
}

// The bank number selects six chip registers in a row: bank 0 covers 2 to 7, bank 1 covers 8 to 13
// and bank 3 covers 20 to 25. Three of the fields, upper6, bit1 and bit0, share the fifth of them.
Layout ChipBankLayout() {
  return {"ChipBank",
          sizeof(ChipBank),
          {FIELD(ChipBank, select, Word, 1, "2 bits: select value"),
           FIELD(ChipBank, bank, Word, 1, "2 bits: bank b, chip registers 6b+2 .. 6b+7"),
           FIELD(ChipBank, word, Word, 1, "chip registers 6b+2 .. 6b+5, low byte first"),
           FIELD(ChipBank, upper6, Word, 1, "6 bits: chip register 6b+6, bits 7..2"),
           FIELD(ChipBank, bit1, Word, 1, "1 bit: chip register 6b+6, bit 1"),
           FIELD(ChipBank, bit0, Word, 1, "1 bit: chip register 6b+6, bit 0"),
           FIELD(ChipBank, lastByte, Word, 1, "8 bits: chip register 6b+7")}};
}

Layout ChipControlLayout() {
  return {"ChipControl",
          sizeof(ChipControl),
          {FIELD(ChipControl, select, Word, 1, "2 bits: select value"),
           FIELD(ChipControl, r0bit5, Word, 1, "1 bit: chip register 0, bit 5"),
           FIELD(ChipControl, r0field, Word, 1, "chip register 0, bits 4..0, clamped to 1 or 4..20"),
           FIELD(ChipControl, r1bit7, Word, 1, "1 bit: chip register 1, bit 7"),
           FIELD(ChipControl, r1bit6, Word, 1, "1 bit: chip register 1, bit 6"),
           FIELD(ChipControl, r1bit3, Word, 1, "1 bit: chip register 1, bit 3"),
           FIELD(ChipControl, r1bit2, Word, 1, "1 bit: chip register 1, bit 2"),
           FIELD(ChipControl, r1field, Word, 1, "2 bits: chip register 1, bits 1..0")}};
}

#undef FIELD

// Gives a view of the block's own memory, not a copy, so what a probe writes through it is what
// the command receives. The size check covers T alone; records that probes place further back in
// the block need their own room.
template <typename T>
T& As(Block& block) {
  static_assert(sizeof(T) <= sizeof(Block::bytes), "the block has room for every argument block");
  return *reinterpret_cast<T*>(block.Data());
}

// ---- entry commands --------------------------------------------------------

using Run = std::function<std::int32_t(Rig&, Block&)>;

// Sends the block as it comes, with nothing filled in. The block starts zeroed, so its pointer
// members are null, which is how the "null record" and "null size word" cases are made. The
// command number is captured by value because the closure outlives this call.
Run Entry(std::int32_t command) {
  return [command](Rig& rig, Block& block) { return rig.Module().Entry(command, block.Data()); };
}

// Passes no argument block at all, unlike Entry, which passes one whose pointers are null. The
// probes keep the two cases apart.
Run EntryNull(std::int32_t command) {
  return [command](Rig& rig, Block&) { return rig.Module().Entry(command, nullptr); };
}

// Sets only what an entry command needs; the service flag, the result word count and the read-only
// flag keep their defaults, and ServiceCommand sets those for its own documents. The layouts are
// expected in reading order, the argument block before any record it points to.
CommandDoc EntryCommand(const std::string& name, std::int32_t command, std::string direction,
                        std::vector<Layout> layouts, std::string example, std::vector<Probe> probes) {
  CommandDoc doc;
  doc.name = name;
  doc.code = static_cast<std::uint32_t>(command);
  doc.direction = std::move(direction);
  doc.layouts = std::move(layouts);
  doc.example = std::move(example);
  doc.probes = std::move(probes);
  return doc;
}

// Used both for named commands that ignore their block and for numbers that have no command, such
// as 9 and 10. One probe is enough, since the null block is already the example.
CommandDoc NotRead(const std::string& name, std::int32_t command) {
  return EntryCommand(name, command, "not read", {}, "a null block",
                      {{"as sent", Stage::Ready, nullptr, EntryNull(command)}});
}

// A service-list block declaring an array of `entries` elements, which lies
// behind it in the same block (zeroed).
SideServiceListBlock& ServiceList(Block& block, std::uint32_t entries) {
  // The array starts 64 bytes into the block, clear of the list header at its front. The pointer
  // is set even for 0 entries, so that case differs from a normal call by the count alone. The
  // block must have room for 64 bytes plus the entries asked for; the callers here ask for one at
  // most.
  auto* array = reinterpret_cast<ServiceListEntry*>(block.bytes + 64);
  SideServiceListBlock& list = As<SideServiceListBlock>(block);
  list.count = entries;
  list.entries = array;
  return list;
}

}  // namespace

// The documents are returned in the order they are pushed; nothing sorts them later, as
// ServiceCommands does with its own. Each probe names the stage that its case needs: attaching
// starts from a module that is only created, and the service list commands from one that is
// attached but has no services named yet.
std::vector<CommandDoc> EntryCommands() {
  std::vector<CommandDoc> docs;
  docs.push_back(
      EntryCommand("SIDE_CMD_ATTACH", SIDE_CMD_ATTACH, "in", {AttachLayout()},
                   "the emulated board, its callback and \"DAC0\"",
                   {{"as sent", Stage::Created, nullptr,
                     [](Rig& rig, Block& block) {
                       As<SideAttachBlock>(block) = rig.AttachBlock();
                       return rig.Module().Entry(SIDE_CMD_ATTACH, block.Data());
                     }},
                    {"null argument block", Stage::Created, nullptr, EntryNull(SIDE_CMD_ATTACH)}}));
  docs.push_back(EntryCommand(
      "SIDE_CMD_DESTROY", SIDE_CMD_DESTROY, "not read", {}, "a null block to the ready module",
      {{"as sent", Stage::Ready, nullptr, [](Rig& rig, Block&) { return rig.Module().Destroy(); }},
       {"null module", Stage::Ready, nullptr,
        [](Rig& rig, Block&) { return rig.NullModuleEntry(SIDE_CMD_DESTROY); }}}));
  docs.push_back(NotRead("SIDE_CMD_NOP2", SIDE_CMD_NOP2));
  docs.push_back(NotRead("SIDE_CMD_NOP3", SIDE_CMD_NOP3));
  docs.push_back(EntryCommand("SIDE_CMD_GETINFO", SIDE_CMD_GETINFO, "out", {InfoBlockLayout(), InfoLayout()},
                              "a SideInfo of 280 bytes",
                              {{"as sent", Stage::Ready, nullptr,
                                [](Rig& rig, Block& block) {
                                  // The record lies 64 bytes into the same block, behind the
                                  // pointer that leads to it, so argument and answer live in one
                                  // place and can be read back together. With a record of 280
                                  // bytes this needs 64 + 280 = 344 bytes of block.
                                  auto* info = reinterpret_cast<SideInfo*>(block.bytes + 64);
                                  info->size = sizeof(SideInfo);
                                  As<SideInfoBlock>(block).info = info;
                                  return rig.Module().Entry(SIDE_CMD_GETINFO, block.Data());
                                }},
                               {"declared size 279", Stage::Ready, nullptr,
                                [](Rig& rig, Block& block) {
                                  auto* info = reinterpret_cast<SideInfo*>(block.bytes + 64);
                                  // One byte below the minimum, to show the boundary. Only the
                                  // declared size is short; the memory behind it is the same as in
                                  // the normal case.
                                  info->size = SIDE_INFO_MIN_SIZE - 1;
                                  As<SideInfoBlock>(block).info = info;
                                  return rig.Module().Entry(SIDE_CMD_GETINFO, block.Data());
                                }},
                               {"null record", Stage::Ready, nullptr, Entry(SIDE_CMD_GETINFO)},
                               {"null argument block", Stage::Ready, nullptr, EntryNull(SIDE_CMD_GETINFO)}}));
  docs.push_back(NotRead("SIDE_CMD_NOP5", SIDE_CMD_NOP5));
  docs.push_back(NotRead("SIDE_CMD_NOP6", SIDE_CMD_NOP6));
  docs.push_back(EntryCommand("SIDE_CMD_GETDATA", SIDE_CMD_GETDATA, "in/out", {DataLayout()},
                              "a buffer of 16 bytes",
                              {{"as sent", Stage::Ready, nullptr,
                                [](Rig& rig, Block& block) {
                                  // Three areas share the block without overlapping: the argument
                                  // block at 0, the 16-byte buffer at bytes 64 to 79 and the word
                                  // for the needed size at 128. Growing the buffer past 64 bytes
                                  // would run into that word.
                                  auto& data = As<SideDataBlock>(block);
                                  data.buffer = block.bytes + 64;
                                  data.size = 16;
                                  data.needed = reinterpret_cast<std::uint32_t*>(block.bytes + 128);
                                  return rig.Module().Entry(SIDE_CMD_GETDATA, block.Data());
                                }},
                               {"null size word", Stage::Ready, nullptr, Entry(SIDE_CMD_GETDATA)},
                               {"null argument block", Stage::Ready, nullptr, EntryNull(SIDE_CMD_GETDATA)}}));
  docs.push_back(EntryCommand(
      "SIDE_CMD_GETVERSION", SIDE_CMD_GETVERSION, "out", {VersionBlockLayout(), VersionLayout()},
      "a SideVersionRecord",
      {{"as sent", Stage::Ready, nullptr,
        [](Rig& rig, Block& block) {
          As<SideVersionBlock>(block).record = reinterpret_cast<SideVersionRecord*>(block.bytes + 64);
          return rig.Module().Entry(SIDE_CMD_GETVERSION, block.Data());
        }},
       {"null record", Stage::Ready, nullptr, Entry(SIDE_CMD_GETVERSION)},
       {"null argument block", Stage::Ready, nullptr, EntryNull(SIDE_CMD_GETVERSION)}}));
  docs.push_back(NotRead("9 (no command)", 9));
  docs.push_back(NotRead("10 (no command)", 10));
  // SIDE_CMD_SERVICE with a service block for `code` under `access`, its
  // argument block (two words) behind the service block.
  auto service = [](std::uint32_t code, std::uint32_t access) {
    // Code and access are captured by value, because the probe runs long after this helper has
    // returned. The request goes through the raw entry rather than through Module().Service, as
    // the service block itself is what is being documented.
    return [code, access](Rig& rig, Block& block) {
      auto& request = As<SideServiceBlock>(block);
      // The index sits in bits 16 to 21, so service 1 contributes 1 << 16 = 0x10000, and the
      // access value is added above it in bits 23 and 24.
      request.handle = SIDE_HANDLE_WORD(kServiceIndex, access);
      request.code = code;
      request.args = block.bytes + 64;
      return rig.Module().Entry(SIDE_CMD_SERVICE, block.Data());
    };
  };
  // Each probe after the first departs from the example in one respect: no services named yet, an
  // unknown code, a command sent under read-only access, or no block.
  docs.push_back(EntryCommand(
      "SIDE_CMD_SERVICE", SIDE_CMD_SERVICE, "in (code and args may be replaced)", {ServiceLayout()},
      "SVC_CMD_GETCAPS to service 1 with two words",
      {{"as sent", Stage::Ready, nullptr, service(SVC_CMD_GETCAPS, ACCESS_NORMAL)},
       {"before SIDE_CMD_SETSERVICES", Stage::Attached, nullptr, service(SVC_CMD_GETCAPS, ACCESS_NORMAL)},
       {"a code the service does not know (0x1617)", Stage::Ready, nullptr, service(0x1617, ACCESS_NORMAL)},
       {"DACCMD_START under ACCESS_READONLY", Stage::Ready, nullptr, service(DACCMD_START, ACCESS_READONLY)},
       {"null argument block", Stage::Ready, nullptr, EntryNull(SIDE_CMD_SERVICE)}}));
  docs.push_back(NotRead("SIDE_CMD_NOP12", SIDE_CMD_NOP12));
  docs.push_back(NotRead("SIDE_CMD_NOP13", SIDE_CMD_NOP13));
  docs.push_back(
      EntryCommand("SIDE_CMD_SETSERVICES", SIDE_CMD_SETSERVICES, "in (services out)",
                   {ServiceListLayout(), ServiceEntryLayout()}, "one entry, \"DAC0\" with index 1",
                   {{"as sent", Stage::Attached, nullptr,
                     [](Rig& rig, Block& block) {
                       SideServiceListBlock& list = ServiceList(block, 1);
                       // Copies at most 15 of the 16 characters. The block was zeroed, so the last
                       // byte stays zero and the name is terminated whatever its length.
                       std::strncpy(list.entries[0].name, "DAC0", sizeof list.entries[0].name - 1);
                       list.entries[0].serviceIndex = kServiceIndex;
                       return rig.Module().Entry(SIDE_CMD_SETSERVICES, block.Data());
                     }},
                    {"an array of 0 entries", Stage::Attached, nullptr,
                     [](Rig& rig, Block& block) {
                       ServiceList(block, 0);
                       return rig.Module().Entry(SIDE_CMD_SETSERVICES, block.Data());
                     }},
                    {"null argument block", Stage::Attached, nullptr, EntryNull(SIDE_CMD_SETSERVICES)}}));
  // Asked while the module is only attached, so the answer shows what the module lists before
  // SIDE_CMD_SETSERVICES has been sent. The count goes in as the array's room and the number of
  // services comes back in a separate word, which is why an array of 0 entries is worth a case.
  docs.push_back(
      EntryCommand("SIDE_CMD_GETSERVICES", SIDE_CMD_GETSERVICES, "out (count in)",
                   {ServiceListLayout(), ServiceEntryLayout()}, "an array of one entry",
                   {{"as sent", Stage::Attached, nullptr,
                     [](Rig& rig, Block& block) {
                       ServiceList(block, 1);
                       return rig.Module().Entry(SIDE_CMD_GETSERVICES, block.Data());
                     }},
                    {"an array of 0 entries", Stage::Attached, nullptr,
                     [](Rig& rig, Block& block) {
                       ServiceList(block, 0);
                       return rig.Module().Entry(SIDE_CMD_GETSERVICES, block.Data());
                     }},
                    {"null argument block", Stage::Attached, nullptr, EntryNull(SIDE_CMD_GETSERVICES)}}));
  docs.push_back(NotRead("SIDE_CMD_NOP16", SIDE_CMD_NOP16));
  docs.push_back(NotRead("SIDE_CMD_NOP17", SIDE_CMD_NOP17));
  // Takes the index as a signed whole word, so that the cases below can pass values that are no
  // index: a full handle word, which for service 1 is at least 0x10000 and so differs from plain
  // 1, and -1.
  auto supported = [](std::int32_t serviceIndex, std::uint32_t code) {
    return [serviceIndex, code](Rig& rig, Block& block) {
      auto& query = As<SideSupportedBlock>(block);
      query.serviceIndex = serviceIndex;
      query.code = code;
      return rig.Module().Entry(SIDE_CMD_ISSUPPORTED, block.Data());
    };
  };
  docs.push_back(EntryCommand(
      "SIDE_CMD_ISSUPPORTED", SIDE_CMD_ISSUPPORTED, "in", {SupportedLayout()}, "service 1, DACCMD_START",
      {{"as sent", Stage::Ready, nullptr, supported(kServiceIndex, DACCMD_START)},
       {"a code the service does not know (0x1617)", Stage::Ready, nullptr, supported(kServiceIndex, 0x1617)},
       {"a handle word instead of the index", Stage::Ready, nullptr,
        supported(static_cast<std::int32_t>(SIDE_HANDLE_WORD(kServiceIndex, ACCESS_NORMAL)), DACCMD_START)},
       {"index -1 before SIDE_CMD_SETSERVICES", Stage::Attached, nullptr, supported(-1, DACCMD_START)},
       {"null argument block", Stage::Ready, nullptr, EntryNull(SIDE_CMD_ISSUPPORTED)}}));
  // One document stands for the whole range and carries the first number as its code. The probes
  // take both ends of the range, 19 and 47, and then a number beyond each limit of the command
  // numbers, 48 and -1.
  docs.push_back(EntryCommand("19 .. 47 (no command)", 19, "not read", {}, "command 19",
                              {{"command 19", Stage::Ready, nullptr, EntryNull(19)},
                               {"command 47", Stage::Ready, nullptr, EntryNull(47)},
                               {"command 48", Stage::Ready, nullptr, EntryNull(48)},
                               {"command -1", Stage::Ready, nullptr, EntryNull(-1)}}));
  return docs;
}

namespace {

// ---- service commands ------------------------------------------------------

using Fill = std::function<void(Block&)>;

// The fill runs when the probe is run, on that probe's own block. Whether a block is passed is a
// separate argument because the two do not go together: an "out" command has a block but nothing
// to fill in, and the null block case has neither. An empty fill leaves the block as it came.
Run Send(std::uint32_t code, Fill fill, bool hasBlock, std::uint32_t access) {
  return [code, fill, hasBlock, access](Rig& rig, Block& block) {
    if (fill) fill(block);
    return rig.Module().Service(kServiceIndex, code, hasBlock ? block.Data() : nullptr, access);
  };
}

// Copies the words to the front of the block, in the order of the structure's members, so {5, 1,
// 0, 9, 1} sets selLow, flag6, flag7, selHigh and flag14. Reordering such a structure means
// reordering these lists. Words left out at the end keep what the block held.
Fill WordsIn(std::vector<std::uint32_t> words) {
  return [words](Block& block) { std::memcpy(block.bytes, words.data(), 4 * words.size()); };
}

// What the board answers to a request it fails in the "the board fails
// every request" case.
constexpr std::int32_t kBoardFailure = static_cast<std::int32_t>(0xC00E0005u);

// A service command: the example on the ready module, then a null block
// (for a command with a block), read-only access, a module that was never
// attached and a board that fails every request; `more` adds the command's
// own cases.
CommandDoc ServiceCommand(std::uint32_t code, std::string direction, std::vector<Layout> layouts,
                          std::string example, Fill fill, std::size_t resultWords,
                          std::vector<Probe> more = {}, Stage exampleStage = Stage::Ready,
                          std::function<void(Rig&)> exampleSetup = nullptr) {
  CommandDoc doc;
  doc.name = host::CommandName(code);
  doc.code = code;
  doc.service = true;
  doc.direction = std::move(direction);
  // Must be read before the layouts are moved into the document on the next line; afterwards the
  // parameter can no longer be relied on to tell whether the command has a block.
  const bool hasBlock = !layouts.empty();
  doc.layouts = std::move(layouts);
  doc.example = std::move(example);
  doc.resultWords = resultWords;
  doc.probeReadOnly = true;
  doc.probes.push_back({"as sent", exampleStage, exampleSetup, Send(code, fill, hasBlock, ACCESS_NORMAL)});
  // A command without a block already sends null as its example, so this case would only repeat
  // it.
  if (hasBlock) {
    doc.probes.push_back(
        {"null argument block", Stage::Ready, nullptr, Send(code, nullptr, false, ACCESS_NORMAL), false});
  }
  // Same stage, set-up and arguments as the example, so any difference in the answer comes from
  // the access alone.
  doc.probes.push_back(
      {"ACCESS_READONLY", exampleStage, exampleSetup, Send(code, fill, hasBlock, ACCESS_READONLY)});
  // The example's set-up is left out here: DacBlockLeads, for one, sends a service command of its
  // own, which would go to the same unattached module.
  doc.probes.push_back(
      {"never attached", Stage::Unattached, nullptr, Send(code, fill, hasBlock, ACCESS_NORMAL)});
  doc.probes.push_back({"the board fails every request", exampleStage,
                        [exampleSetup](Rig& rig) {
                          // The set-up has to come before the fault. The other way round, the
                          // register requests that a set-up such as MainBlockLeads causes would
                          // fail as well, and the command would not start from the state its
                          // example describes.
                          if (exampleSetup) exampleSetup(rig);
                          rig.Board().AddFault({.result = kBoardFailure});
                        },
                        Send(code, fill, hasBlock, ACCESS_NORMAL)});
  // The command's own cases follow the common ones. Moving them out is harmless to the caller,
  // since the list was taken by value.
  for (Probe& probe : more) doc.probes.push_back(std::move(probe));
  return doc;
}

// Sets bit 0 alone, which stands for the DAC block; MainBlockLeads sets bit 1 alone, hence its 2.
// Both go through the module's own command instead of writing the board's registers, so they need
// a module that accepts service commands.
void DacBlockLeads(Rig& rig) {
  std::uint32_t lead = 1;
  rig.Module().Service(kServiceIndex, DACCMD_SET_LEAD, &lead);
}

void MainBlockLeads(Rig& rig) {
  std::uint32_t lead = 2;
  rig.Module().Service(kServiceIndex, DACCMD_SET_LEAD, &lead);
}

// The samples that the DACCMD_WRITE_DATA example hands over.
const std::uint8_t kSamples[16] = {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70,
                                   0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0};

}  // namespace

// Writes the cases first and arranges them afterwards. The order of these pushes does not matter,
// because the loop at the end picks the documents by code in the catalogue's order.
std::vector<CommandDoc> ServiceCommands() {
  std::vector<CommandDoc> docs;
  // The example runs at Stage::Named, where availability has not been asked for yet. Stage::Ready
  // is already past the first request, so "a second time" runs there. The case without a DAC block
  // also needs Stage::Named: its set-up clears the identifier before the module has looked for its
  // blocks.
  docs.push_back(ServiceCommand(
      SVC_CMD_GETCAPS, "out",
      {Words("uint32_t[2]", {"1 when both blocks were found, else 0", "the service's attribute word"})},
      "the first request for availability after SIDE_CMD_SETSERVICES", nullptr, 2,
      {{"the board has no DAC block", Stage::Named,
        [](Rig& rig) { rig.Board().SetIndirect(rig.Board().Config().dacBlock, REG_BLOCK_ID, 0); },
        Send(SVC_CMD_GETCAPS, nullptr, true, ACCESS_NORMAL)},
       {"a second time", Stage::Ready, nullptr, Send(SVC_CMD_GETCAPS, nullptr, true, ACCESS_NORMAL)}},
      Stage::Named));
  docs.push_back(ServiceCommand(SVC_CMD_BASE2, "not read", {}, "no block", nullptr, 0));
  docs.push_back(ServiceCommand(SVC_CMD_BASE3, "not read", {}, "no block", nullptr, 0));
  docs.push_back(ServiceCommand(SVC_CMD_GETBLOCK, "out", {Words("uint32_t", {"the DAC block's number"})},
                                "one word", nullptr, 1));
  docs.push_back(ServiceCommand(
      DACCMD_SET_LEAD, "in", {Words("uint32_t", {"bit 0: the DAC block leads; bit 1: the main block leads"})},
      "word 0 = 3", WordsIn({3}), 0));
  docs.push_back(
      ServiceCommand(DACCMD_GET_LEAD, "out",
                     {Words("uint32_t", {"bit 0: the DAC block's lead bit; bit 1: the main block's"})},
                     "one word, with the DAC block leading", nullptr, 1, {}, Stage::Ready, DacBlockLeads));
  // The example has bits set above the 16 that the field takes: 0xABCD is the part that fits,
  // 0x1234 the part that does not.
  docs.push_back(ServiceCommand(DACCMD_SET_WORD16, "in",
                                {Words("uint32_t", {"16 bits for D.0x10 bits 15..0"})}, "word 0 = 0x1234ABCD",
                                WordsIn({0x1234ABCDu}), 0));
  docs.push_back(ServiceCommand(DACCMD_GET_WORD16, "out", {Words("uint32_t", {"D.0x10 bits 15..0"})},
                                "one word", nullptr, 1));
  docs.push_back(ServiceCommand(DACCMD_SET_SWITCH, "in", {Words("uint32_t", {"0: off, anything else: on"})},
                                "word 0 = 1", WordsIn({1}), 0));
  docs.push_back(ServiceCommand(DACCMD_GET_SWITCH, "out", {Words("uint32_t", {"0 or 1: bit 0 of D.0x13"})},
                                "one word", nullptr, 1));
  // The fields land in register 5 of whichever block leads, so the outcome depends on the set-up
  // as much as on the arguments, and the extra cases vary only that. By the layout, the example's
  // values make up 0x05 + 0x40 + 0x900 + 0x4000 = 0x4945.
  docs.push_back(
      ServiceCommand(DACCMD_SET_LEADFIELDS, "in", {LeadFieldsLayout()},
                     "selLow 5, flag6 1, flag7 0, selHigh 9, flag14 1, with the DAC block leading",
                     WordsIn({5, 1, 0, 9, 1}), 0,
                     {{"no block leads", Stage::Ready, nullptr,
                       Send(DACCMD_SET_LEADFIELDS, WordsIn({5, 1, 0, 9, 1}), true, ACCESS_NORMAL)},
                      {"the main block leads", Stage::Ready, MainBlockLeads,
                       Send(DACCMD_SET_LEADFIELDS, WordsIn({5, 1, 0, 9, 1}), true, ACCESS_NORMAL)}},
                     Stage::Ready, DacBlockLeads));
  docs.push_back(ServiceCommand(
      DACCMD_GET_LEADFIELDS, "out", {LeadFieldsLayout()}, "a LeadFields, with the DAC block leading", nullptr,
      5,
      {{"no block leads", Stage::Ready, nullptr, Send(DACCMD_GET_LEADFIELDS, nullptr, true, ACCESS_NORMAL)}},
      Stage::Ready, DacBlockLeads));
  docs.push_back(ServiceCommand(DACCMD_PULSE_BIT1, "not read", {}, "no block", nullptr, 0));
  // Here too the leading block matters: the example runs with the main block leading and the extra
  // case with the DAC block. Both set-ups are passed explicitly, so neither case rests on the
  // module's initial state.
  docs.push_back(ServiceCommand(DACCMD_START, "not read", {}, "no block, with the main block leading",
                                nullptr, 0,
                                {{"the DAC block leads", Stage::Ready, DacBlockLeads,
                                  Send(DACCMD_START, nullptr, false, ACCESS_NORMAL)}},
                                Stage::Ready, MainBlockLeads));
  docs.push_back(ServiceCommand(DACCMD_STOP, "not read", {}, "no block", nullptr, 0));
  docs.push_back(ServiceCommand(DACCMD_GET_STATUS, "out", {Words("uint32_t", {"D.0 read directly, whole"})},
                                "one word", nullptr, 1));
  docs.push_back(ServiceCommand(
      DACCMD_WRITE_DATA, "in", {DataWriteLayout()}, "16 bytes",
      [](Block& block) {
        // Only the pointer and the size, 16, go into the block. The samples have static storage,
        // so the pointer is still good when the probe runs, long after this list was built.
        As<DataWrite>(block) = DataWrite{kSamples, sizeof kSamples};
      },
      0));
  docs.push_back(ServiceCommand(DACCMD_GET_BLOCK, "out", {Words("uint32_t", {"the DAC block's number"})},
                                "one word", nullptr, 1));
  docs.push_back(ServiceCommand(DACCMD_CHIP_WRITE, "in", {ChipAccessLayout()},
                                "select 1, address 0x05, data 0x81", WordsIn({1, 0x05, 0x81}), 0));
  // Select 3 is used to show that a read replaces it by 2. The data word goes in as 0 and the
  // set-up puts 0x81 into the chip register, so a byte that was really read can be told from the
  // one sent. All three words count as results, because the block is both input and output.
  docs.push_back(ServiceCommand(DACCMD_CHIP_READ, "in/out", {ChipAccessLayout()},
                                "select 3, address 0x05, with chip register 5 holding 0x81",
                                WordsIn({3, 0x05, 0}), 3, {}, Stage::Ready,
                                [](Rig& rig) { rig.Board().SetChip(0x05, 0x81); }));
  docs.push_back(ServiceCommand(DACCMD_STROBE, "not read", {}, "no block", nullptr, 0));
  docs.push_back(ServiceCommand(DACCMD_RESET, "not read", {}, "no block", nullptr, 0));
  docs.push_back(ServiceCommand(DACCMD_SET_SEL0, "in", {Words("uint32_t", {"2 bits for D.0x17 bits 1..0"})},
                                "word 0 = 2", WordsIn({2}), 0));
  // These two bits lie at 5 and 4, so a value of 3 stands for 0x30 in the register, beside the
  // bits 1 and 0 that DACCMD_SET_SEL0 covers.
  docs.push_back(ServiceCommand(DACCMD_SET_SEL1, "in", {Words("uint32_t", {"2 bits for D.0x17 bits 5..4"})},
                                "word 0 = 3", WordsIn({3}), 0));
  // Bank 1 starts at chip register 8. The word goes low byte first, 0x11 to register 8 up to 0x44
  // to register 11; register 12 combines 0x15 << 2, bit1 and bit0 into 0x54 + 0x02 + 0 = 0x56, and
  // register 13 takes 0x66.
  docs.push_back(
      ServiceCommand(DACCMD_CHIP_SET_BANK, "in", {ChipBankLayout()},
                     "select 1, bank 1, word 0x44332211, upper6 0x15, bit1 1, bit0 0, lastByte 0x66",
                     WordsIn({1, 1, 0x44332211u, 0x15, 1, 0, 0x66}), 0));
  // The r0field value 2 falls in the gap between the allowed 1 and 4, so the example shows the
  // clamp. With r0bit5 set, the listed bits of chip register 0 come to 0x20 + 1 = 0x21, and those
  // of register 1 to 0x80 + 0x08 + 2 = 0x8A.
  docs.push_back(ServiceCommand(
      DACCMD_CHIP_SET_CONTROL, "in", {ChipControlLayout()},
      "select 0, r0bit5 1, r0field 2 (clamped to 1), r1bit7 1, r1bit6 0, r1bit3 1, r1bit2 0, r1field 2",
      WordsIn({0, 1, 2, 1, 0, 1, 0, 2}), 0));
  // The extra case waits out the command's full bound, so running it takes about a second, unlike
  // the example, where the busy bit clears after two polls.
  docs.push_back(ServiceCommand(DACCMD_PULSE_WAIT, "not read", {},
                                "no block; the board keeps the busy bit for two polls", nullptr, 0,
                                {{"the busy bit stays set (after the 1000 ms bound)", Stage::Ready,
                                  [](Rig& rig) { rig.Board().SetBusyPolls(emu::kBusyForever); },
                                  Send(DACCMD_PULSE_WAIT, nullptr, false, ACCESS_NORMAL)}}));
  // The list is the command catalogue's: its rows in order, each with the
  // cases written above; a row without any gets the common cases, with a
  // zeroed block of its size.
  std::vector<CommandDoc> listed;
  for (const host::CommandRow& row : host::kCatalogue) {
    // Documents are matched by code alone. One written above for a code that the catalogue does
    // not list never reaches the result, so a new command needs its catalogue row first.
    auto found = std::find_if(docs.begin(), docs.end(),
                              [&row](const CommandDoc& doc) { return doc.code == row.code; });
    if (found != docs.end()) {
      // The document is moved out, which leaves an emptied one behind that still carries its code.
      // This relies on each code having a single row in the catalogue.
      listed.push_back(std::move(*found));
      continue;
    }
    std::vector<std::string> meanings;
    // The row's fields describe the leading words, and words beyond them are taken as output. A
    // block of 12 bytes with two fields gives two help texts and then "out".
    for (std::uint32_t i = 0; i < row.blockBytes / 4; ++i) {
      meanings.push_back(i < row.fields.size() ? std::string(row.fields[i].help) : "out");
    }
    std::vector<Layout> layouts;
    // Without a block the layouts stay empty, and ServiceCommand then sends null and drops the
    // null block case.
    if (row.blockBytes != 0)
      layouts.push_back(Words("uint32_t[" + std::to_string(meanings.size()) + "]", meanings));
    // A row without input fields is read as pure output, so all its words are results: 8 bytes
    // give 2. A row with fields reports none.
    listed.push_back(ServiceCommand(row.code, row.blockBytes == 0 ? "not read" : "in/out", layouts,
                                    "a zeroed block", nullptr, row.fields.empty() ? row.blockBytes / 4 : 0));
  }
  return listed;
}

}  // namespace reference
