/*
 * Brings up what the commands of a run need: an emulated board, the driver library and a module
 * that joins them. Prepare comes first, as it checks the options and fills in the description,
 * records, image, driver path and service name that the later steps read. EnsureService then calls
 * EnsureModule, which opens the board, loads the driver, creates, attaches and names the module
 * and asks for its availability. Failures of these steps are printed through the Report at once
 * and come back as an exit code; the trace and the driver's messages are collected and handed over
 * along the way.
 */
#include "tools/session.h"

#include <filesystem>

#include "emu/shared_board.h"
#include "host/init_check.h"
#include "host/init_file.h"
#include "host/input_file.h"
#include "text/text_lines.h"
#include "tools/foreign_objects.h"

#if defined(_WIN32)
#include <process.h>
#define DACOUT_GETPID() _getpid()
#else
#include <unistd.h>
#define DACOUT_GETPID() getpid()
#endif

namespace dacout {
namespace {

constexpr std::int32_t kServiceIndex = 1;
// The trace entries held for one command (some 200 bytes each): a command
// that makes more shows the last ones, after a note of how many went.
constexpr std::size_t kTraceLimit = 100000;
// The last byte of the name field is kept for the terminating zero.
constexpr std::size_t kServiceNameMax = sizeof(ServiceListEntry::name) - 1;

std::uint32_t Fnv1a(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (char c : text) {
    // Without the cast a negative char would be sign-extended and change the hash; the product
    // wraps modulo 2^32, as FNV-1a wants.
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

bool SameConfig(const emu::BoardConfig& a, const emu::BoardConfig& b) {
  return a.mainBlock == b.mainBlock && a.dacBlock == b.dacBlock && a.fifoWidthBits == b.fifoWidthBits &&
         a.fifoDepth == b.fifoDepth && a.pid == b.pid && a.busyPolls == b.busyPolls &&
         a.sampleBound == b.sampleBound;
}

}  // namespace

// The driver beside the program (the build tree, the Windows folder), else
// where an installed tree keeps it relative to the program
// (DACOUT_DRIVER_FROM_BINDIR, e.g. "../lib/x86_64-linux-gnu/libmdacout.so.1").
std::string DefaultDriverPath(const std::string& executableDirectory) {
  // Joined without a separator, so executableDirectory has to end with one.
  const std::string beside = executableDirectory + host::DriverLibrary::DefaultFileName();
#if defined(DACOUT_DRIVER_FROM_BINDIR)
  if (!std::filesystem::exists(beside)) {
    const std::string installed = executableDirectory + DACOUT_DRIVER_FROM_BINDIR;
    if (std::filesystem::exists(installed)) return installed;
  }
#endif
  return beside;
}

Session::Session(const GlobalOptions& options, const std::string& executableDirectory, Report& report)
    : options_(options), executableDirectory_(executableDirectory), report_(report) {}

Session::~Session() {
  // The driver was given pointers to the board and to this session, so both hooks are taken back
  // before either goes away; only those that LoadDriver set are touched.
  if (observing_) driver_.setPauseObserver(nullptr, nullptr);
  if (takingMessages_) driver_.setShellSink(nullptr, nullptr);
  dac_.reset();  // destroys the module while the driver is still loaded
}

Outcome Session::Prepare() {
  if (!options_.boardFile.empty()) {
    std::string text;
    std::string error;
    if (!host::ReadInputFile(options_.boardFile, host::InputKind::BoardFile, &text, &error)) {
      report_.Error(error);
      return Outcome::Reported(kExitUsage);
    }
    if (!emu::ParseBoardDescription(text, options_.boardFile, &description_, &error)) {
      report_.Error(error);
      return Outcome::Reported(kExitUsage);
    }
  }
  // Faults from the command line are added after those of the board file, and OpenBoard gives them
  // all to the board.
  for (const std::string& faultText : options_.faults) {
    emu::Fault fault;
    std::string error;
    if (!emu::ParseFault(faultText, &fault, &error)) {
      report_.Error("--fault '" + host::Shown(faultText) + "': " + error);
      return Outcome::Reported(kExitUsage);
    }
    description_.faults.push_back(fault);
  }
  // The option overrides the board file's name; the check below covers whichever of the two is
  // left.
  if (!options_.sharedName.empty()) description_.sharedName = options_.sharedName;
  if (!description_.sharedName.empty() && !emu::SharedBoard::ValidName(description_.sharedName)) {
    report_.Error("bad shared board name '" + host::Shown(description_.sharedName) +
                  "' (1 to 64 letters, digits, '_' or '-')");
    return Outcome::Reported(kExitUsage);
  }
  if (!options_.initFile.empty()) {
    std::string error;
    std::vector<int> lines;
    if (!host::LoadInitFile(options_.initFile, &records_, &error, &lines)) {
      report_.Error(error);
      return Outcome::Reported(kExitUsage);
    }
    bool failed = false;
    // Goes through all findings before giving up, so one run shows each of them. An error stops
    // the run unless --lax is given, which turns it into a warning.
    for (const host::InitFinding& finding : host::CheckInitRecords(records_, lines)) {
      const std::string where = options_.initFile + ":" + std::to_string(finding.line) + ": ";
      if (finding.error && !options_.lax) {
        report_.Error(where + finding.message);
        failed = true;
      } else {
        initWarnings_.push_back(where + "warning: " + finding.message +
                                (finding.error ? " (--lax: run all the same)" : ""));
        report_.Note(initWarnings_.back());
      }
    }
    if (failed) {
      report_.Note(options_.initFile + ": nothing was run (--lax runs it all the same)");
      return Outcome::Reported(kExitUsage);
    }
    hasRecords_ = true;
  }
  if (!options_.noIdImage) {
    if (options_.idImageFile.empty()) {
      image_ = DefaultIdImage();
    } else {
      Expected<IdImage> loaded = LoadIdImage(options_.idImageFile, options_.lax);
      if (!loaded) {
        report_.Error(loaded.Error().message);
        return Outcome::Reported(kExitUsage);
      }
      image_ = std::move(*loaded);
      if (!image_.warning.empty()) report_.Note(image_.warning);
    }
  }
  driverPath_ = options_.driverPath.empty() ? DefaultDriverPath(executableDirectory_) : options_.driverPath;
  std::error_code missing;
  // Only a path given as an option is checked here; a default that is missing shows up in
  // LoadDriver, with the environment exit code instead of the usage one. With the error_code
  // argument, exists answers false instead of throwing.
  if (!options_.driverPath.empty() && !std::filesystem::exists(options_.driverPath, missing)) {
    report_.Error("--driver " + host::Shown(options_.driverPath) + ": no such file");
    return Outcome::Reported(kExitUsage);
  }
  if (!options_.serviceName.empty() && options_.serviceName.size() > kServiceNameMax) {
    report_.Error("--service '" + host::Shown(options_.serviceName) + "': at most 15 characters");
    return Outcome::Reported(kExitUsage);
  }
  ChooseServiceName();
  return Outcome::Ok();
}

void Session::ChooseServiceName() {
  if (!options_.serviceName.empty()) {
    serviceName_ = options_.serviceName;
  } else if (description_.sharedName.empty()) {
    // A private board's service name carries the process id, so that runs side by side get
    // different names.
    serviceName_ = "DAC0-" + std::to_string(DACOUT_GETPID());
  } else if (description_.sharedName.size() <= kServiceNameMax - 5) {
    // With the 15 characters a name may have, "DAC0:" leaves 10 for the board's name. A longer one
    // is replaced by its hash, 8 digits, so each process on the same shared board still arrives at
    // the same service name.
    serviceName_ = "DAC0:" + description_.sharedName;
  } else {
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08X", Fnv1a(description_.sharedName));
    serviceName_ = std::string("DAC0:") + hash;
  }
  serviceName_.resize(std::min(serviceName_.size(), kServiceNameMax));
}

std::string Session::BoardName() const {
  return description_.sharedName.empty() ? std::string("private") : description_.sharedName;
}

Outcome Session::OpenBoard() {
  if (board_ != nullptr) return Outcome::Ok();
  if (description_.sharedName.empty()) {
    ownBoard_ = std::make_unique<emu::Board>(description_.config);
  } else {
    std::string error;
    std::unique_ptr<emu::SharedBoard> shared =
        emu::SharedBoard::Open(description_.sharedName, description_.config, &error);
    if (shared == nullptr) {
      report_.Error(error);
      return Outcome::Reported(kExitEnvironment);
    }
    shared_ = true;
    created_ = shared->Created();
    if (!created_ && !options_.boardFile.empty() && !SameConfig(shared->Config(), description_.config)) {
      report_.Note("shared board " + description_.sharedName +
                   " exists already: its own settings stand, not those of " + options_.boardFile);
    }
    ownBoard_ = std::move(shared);
  }
  board_ = ownBoard_.get();
  // Nothing prints the trace without --trace, so none is kept.
  board_->KeepTrace(report_.Tracing());
  board_->CollapseRepeats(true);
  board_->SetTraceLimit(kTraceLimit);
  // Presets are for a fresh board: a shared one that existed already keeps its present state.
  // Faults are added either way.
  if (created_) emu::ApplyPresets(*board_, description_.presets);
  for (const emu::Fault& fault : description_.faults) board_->AddFault(fault);
  return Outcome::Ok();
}

// The session only borrows this board, which must outlive it. Call this before the driver is
// loaded: OpenBoard then keeps board_ as it is, and LoadDriver gives that pointer to the driver.
// ownBoard_ stays empty, which is how SetTracing and TakeTrace know to leave the trace alone.
void Session::UseBoard(emu::Board& board, bool shared, bool created) {
  board_ = &board;
  shared_ = shared;
  created_ = created;
}

// board_ must be set by now, since the pause observer gets it as its context; EnsureModule
// therefore opens the board first. A driver may lack either hook, and the flags record which ones
// the destructor has to undo.
Outcome Session::LoadDriver() {
  if (driver_.Loaded()) return Outcome::Ok();
  std::string error;
  if (!driver_.Load(driverPath_, &error)) {
    report_.Error(error);
    return Outcome::Reported(kExitEnvironment);
  }
  if (leaveHooks_) return Outcome::Ok();
  if (driver_.setPauseObserver != nullptr) {
    driver_.setPauseObserver(&emu::Board::PauseObserver, board_);
    observing_ = true;
  }
  if (driver_.setShellSink != nullptr) {
    driver_.setShellSink(&Session::KeepDriverMessage, this);
    takingMessages_ = true;
  }
  return Outcome::Ok();
}

void Session::KeepDriverMessage(void* context, std::int32_t, const char* source, const char* text) {
  // Called from inside the driver: nothing may be thrown back into it.
  try {
    static_cast<Session*>(context)->driverMessages_.push_back(std::string(source) + ": " + text);
  } catch (...) {}
}

std::vector<std::string> Session::TakeDriverMessages() {
  std::vector<std::string> messages;
  // The swap empties the list, so each message is reported once.
  messages.swap(driverMessages_);
  return messages;
}

bool Session::NoteDriverMessages() {
  const std::vector<std::string> messages = TakeDriverMessages();
  for (const std::string& message : messages) report_.Note("the driver reports: " + message);
  return !messages.empty();
}

Outcome Session::EnsureModule() {
  if (dac_ != nullptr && dac_->Created()) return Outcome::Ok();
  if (Outcome opened = OpenBoard(); !opened) return opened;
  if (Outcome loaded = LoadDriver(); !loaded) return loaded;
  dac_ = std::make_unique<host::DacModule>(driver_);
  dac_->SetAccess(options_.readOnly ? ACCESS_READONLY : ACCESS_NORMAL);

  Json setup = Json::object();
  setup["driver"] = driverPath_;
  setup["board"] = BoardName();
  setup["idImage"] = options_.noIdImage ? std::string("none") : image_.origin;
  const char* entryName = hasRecords_ ? "SIDE_initData" : "SIDE_initAuto";
  // Marks go into the trace ahead of each call, so that the accesses that follow can be told apart
  // by step.
  board_->Mark(std::string("create: ") + entryName +
               (hasRecords_ ? " with " + std::to_string(records_.size()) + " records" : ""));
  const void* idData = options_.noIdImage ? nullptr : image_.bytes.data();
  moduleType_ = dac_->Create(idData, hasRecords_ ? &records_ : nullptr, &identityText_);
  setup["create"] = {{"entry", entryName}, {"result", moduleType_}};
  // Failed steps end here. setup is captured by reference, so the report shows the fields filled
  // in up to that step, then the driver's messages and any foreign objects, then the error itself.
  auto fail = [&](const std::string& step, std::int32_t status) {
    setupStatus_ = status;
    setup["failed"] = step;
    report_.Setup(setup, TakeTrace());
    NoteDriverMessages();
    for (const std::string& line : ForeignServiceObjects(serviceName_)) report_.Note(line);
    report_.Error(step + ": " + StatusText(status));
    return Outcome::Reported(kExitFailure);
  };
  // Whether a module exists decides, not the sign of the result.
  if (!dac_->Created()) return fail(entryName, moduleType_);
  if (!hasRecords_) setup["identity"] = identityText_;
  setup["type"] = moduleType_;

  board_->Mark("SIDE_CMD_ATTACH as \"" + options_.moduleName + "\"");
  std::int32_t status = dac_->Attach(board_->BaseObject(), &emu::Board::BaseEntry, options_.moduleName);
  if (status < 0) return fail("SIDE_CMD_ATTACH", status);
  board_->Mark("SIDE_CMD_SETSERVICES: " + serviceName_ + " index " + std::to_string(kServiceIndex));
  status = dac_->NameService(serviceName_, kServiceIndex);
  if (status < 0) return fail("SIDE_CMD_SETSERVICES", status);
  setup["service"] = serviceName_;
  setup["serviceIndex"] = kServiceIndex;
  setup["access"] = options_.readOnly ? "read-only" : "normal";
  board_->Mark("SVC_CMD_GETCAPS (0x1)");
  status = dac_->GetCaps(&caps_);
  if (status < 0) return fail("SVC_CMD_GETCAPS", status);
  setup["available"] = caps_.available;
  setup["attribute"] = caps_.attribute;
  if (caps_.available == 0 && options_.force) setup["forced"] = true;
  // TakeTrace also clears the session's own trace, so the first command's entries start after the
  // setup.
  report_.Setup(setup, TakeTrace());
  const bool driverReported = NoteDriverMessages();
  // An unavailable service is no failure here: the module exists and the call succeeds.
  // EnsureService is what holds commands back.
  if (caps_.available == 0) {
    const std::vector<std::string> foreign = ForeignServiceObjects(serviceName_);
    for (const std::string& line : foreign) report_.Note(line);
    // The driver reports every named object it could not have; only
    // without such a report was it the block search that found nothing.
    if (driverReported) {
      report_.Note("the DAC service is not available: its shared state could not be set up (above)");
    } else if (foreign.empty()) {
      report_.Note("the DAC service is not available: the board shows no main block or no DAC block");
    }
    if (options_.force) report_.Note("--force: the commands are sent all the same");
  }
  return Outcome::Ok();
}

Outcome Session::EnsureService() {
  if (Outcome ready = EnsureModule(); !ready) return ready;
  if (caps_.available != 0 || options_.force) return Outcome::Ok();
  return Outcome::Failure("not sent: the DAC service is not available (--force sends it all the same)");
}

std::string Session::ProbeIdentity() {
  // Without records the identity text came with the module itself. With them, a second module is
  // created without records just for its text and destroyed again; it is never attached to the
  // board.
  if (!hasRecords_) return identityText_;
  if (!driver_.Loaded()) return "";
  std::string identity;
  host::DacModule probe(driver_);
  const void* idData = options_.noIdImage ? nullptr : image_.bytes.data();
  // A negative result with a module created all the same keeps its text.
  if (probe.Create(idData, nullptr, &identity) < 0 && !probe.Created()) identity.clear();
  probe.Destroy();
  return identity;
}

void Session::SetTracing(bool trace) {
  report_.SetTracing(trace);
  if (ownBoard_ != nullptr) board_->KeepTrace(trace);
}

std::vector<emu::TraceEntry> Session::TakeTrace() {
  // A board given to UseBoard keeps its trace for its owner.
  if (ownBoard_ == nullptr) return {};
  std::vector<emu::TraceEntry> trace = board_->Trace();
  board_->ClearTrace();
  return trace;
}

}  // namespace dacout
