// tools/session.h - one run of dacout: the emulated board, the driver
// loaded from its library, and the module that the tool, as base module,
// creates and attaches.
//
// Prepare() reads every input (board description, faults, initialisation
// file, identification image) before anything runs, so that bad input
// stops the run with nothing half-done. The board opens on first use; the
// driver is loaded and the module set up on the first command that needs
// it: created (SIDE_initData with the initialisation file's records, else
// SIDE_initAuto), attached under the module name, its DAC service named
// and indexed, and asked for its availability, as a base module does.
//
// The service name (unless --service gives one) is "DAC0-<process id>" on
// a private board and "DAC0:<board name>" on a shared board (a short hash
// for long names). The driver keys its own shared state on the service name
// and the module pid, so private boards never share it, while every process
// on one shared board does, as applications on one real carrier do.
#ifndef TOOLS_SESSION_H
#define TOOLS_SESSION_H

#include <memory>
#include <string>
#include <vector>

#include "emu/board.h"
#include "emu/board_file.h"
#include "host/dac_module.h"
#include "host/driver_library.h"
#include "tools/id_image.h"
#include "tools/options.h"
#include "tools/outcome.h"
#include "tools/report.h"

namespace dacout {

// DefaultDriverPath: the driver beside the program (the build tree, the
// Windows folder), else where an installed tree keeps it relative to the
// program.
std::string DefaultDriverPath(const std::string& executableDirectory);

class Session {
 public:
  Session(const GlobalOptions& options, const std::string& executableDirectory, Report& report);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Prepare: reads and checks every input. A failure has been reported.
  Outcome Prepare();
  // OpenBoard: opens the board (once). A failure has been reported.
  Outcome OpenBoard();
  // UseBoard: runs on `board`, which the caller opened, fitted and keeps
  // alive for longer than the session (the Python binding's Board), instead
  // of opening one. Call before the first command; `created` says whether
  // this process made a shared board. The board's trace stays its owner's:
  // the session neither takes nor clears it, nor turns it on or off.
  void UseBoard(emu::Board& board, bool shared, bool created);
  // LeaveDriverHooks: the host sets the driver's pause observer and shell
  // sink itself, and the session sets neither (nor resets them when it
  // ends), so it has no driver messages to note. There is one observer and
  // one sink per process: a host with several modules at once (the Python
  // binding) routes them to the module each call is for. Call before
  // EnsureModule.
  void LeaveDriverHooks() { leaveHooks_ = true; }
  // EnsureModule: loads the driver and sets the module up (once). A
  // failure has been reported.
  Outcome EnsureModule();
  // EnsureService: EnsureModule, then a Failure that the caller shows when
  // the availability query found the service unavailable, unless --force
  // was given. For the commands that touch the board's registers.
  Outcome EnsureService();

  const GlobalOptions& Options() const { return options_; }
  Report& Out() { return report_; }
  emu::Board& Board() { return *board_; }
  bool BoardOpen() const { return board_ != nullptr; }
  bool BoardShared() const { return shared_; }
  bool BoardCreated() const { return created_; }
  const emu::BoardDescription& Description() const { return description_; }
  std::string BoardName() const;
  host::DacModule& Dac() { return *dac_; }
  const host::DriverLibrary& Driver() const { return driver_; }
  const IdImage& Image() const { return image_; }
  bool HasRecords() const { return hasRecords_; }
  // InitWarnings: the init file's warnings as the terminal showed them.
  const std::vector<std::string>& InitWarnings() const { return initWarnings_; }
  const std::vector<InitRecord>& Records() const { return records_; }
  // ProbeIdentity: the identity text of the identification data. A module
  // made by SIDE_initData writes none, so a second module, made from the
  // same identification data alone, tells it. Empty without one.
  std::string ProbeIdentity();
  const std::string& ServiceName() const { return serviceName_; }
  const std::string& IdentityText() const { return identityText_; }
  std::int32_t ModuleType() const { return moduleType_; }
  const host::Caps& SetupCaps() const { return caps_; }
  const std::string& DriverPath() const { return driverPath_; }
  // SetupStatus: the status of the setup step that failed (creation,
  // attach, naming, availability query), SIDE_OK while none has.
  std::int32_t SetupStatus() const { return setupStatus_; }

  // SetTracing: the trace on or off from the next command on, in the
  // report and in what the board keeps.
  void SetTracing(bool trace);
  // TakeDriverMessages: the messages the driver printed through the shell
  // since they were last taken or noted ("<source>: <text>").
  std::vector<std::string> TakeDriverMessages();
  // TakeTrace: the board's trace since the last call, which it clears.
  std::vector<emu::TraceEntry> TakeTrace();

 private:
  Outcome LoadDriver();
  void ChooseServiceName();
  // The driver's messages (through the shell library's sink) are kept
  // until NoteDriverMessages shows them as notes; it answers whether there
  // were any.
  static void KeepDriverMessage(void* context, std::int32_t level, const char* source, const char* text);
  bool NoteDriverMessages();

  GlobalOptions options_;
  std::string executableDirectory_;
  Report& report_;
  emu::BoardDescription description_;
  std::vector<InitRecord> records_;
  bool hasRecords_ = false;
  std::vector<std::string> initWarnings_;
  IdImage image_;
  std::string driverPath_;
  std::string serviceName_;

  std::unique_ptr<emu::Board> ownBoard_;
  emu::Board* board_ = nullptr;  // ownBoard_, or the one given to UseBoard
  bool shared_ = false;
  bool created_ = true;
  host::DriverLibrary driver_;
  std::unique_ptr<host::DacModule> dac_;
  bool leaveHooks_ = false;
  bool observing_ = false;
  bool takingMessages_ = false;
  std::vector<std::string> driverMessages_;
  std::string identityText_;
  std::int32_t moduleType_ = 0;
  host::Caps caps_;
  std::int32_t setupStatus_ = SIDE_OK;
};

}  // namespace dacout

#endif  // TOOLS_SESSION_H
