// host/driver_library.h - loading a side driver and speaking its commands, as
// a base module does.
//
//   host::DriverLibrary driver;
//   if (!driver.Load(path, &error)) ...;
//   host::ModuleHandle module(driver);
//   int32_t type = module.CreateAuto(idData, text);
//   module.Attach(board.BaseObject(), emu::Board::BaseEntry, "DAC0");
//   module.NameServices({{"DAC0", 1}});
//   uint32_t caps[2]; module.Service(1, SVC_CMD_GETCAPS, caps);
#ifndef HOST_DRIVER_LIBRARY_H
#define HOST_DRIVER_LIBRARY_H

#include <cstdint>
#include <string>
#include <vector>

#include "mdacout/side.h"

namespace host {

// DriverLibrary: the driver library loaded at run time (dlopen or
// LoadLibrary) with its exports resolved.
class DriverLibrary {
 public:
  DriverLibrary() = default;
  ~DriverLibrary();
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;

  // Load opens the library at `path` and resolves the four exports (and the
  // pause-observer hook, which may be absent). On failure answers false with
  // a one-line reason in *error.
  bool Load(const std::string& path, std::string* error);
  bool Loaded() const { return handle_ != nullptr; }

  SIDE_initData_fn initData = nullptr;
  SIDE_initAuto_fn initAuto = nullptr;
  SIDE_entry_fn entry = nullptr;
  SIDE_propDlg_fn propDlg = nullptr;
  SIDE_setPauseObserver_fn setPauseObserver = nullptr;
  // The shell library's HWL_setSink (hwl_host.h), found through the driver
  // that loaded it; null if the driver's shell library has none. With it a
  // host takes the driver's messages (why a named object could not be made)
  // instead of letting the shell print them.
  using ShellSink = void (*)(void* context, std::int32_t level, const char* source, const char* text);
  using SetShellSinkFn = void (*)(ShellSink sink, void* context);
  SetShellSinkFn setShellSink = nullptr;

  // The driver library's file name on this system (libmdacout.so, or
  // mdacout.dll on Windows), as it lies beside the programs built with it.
  static std::string DefaultFileName();

 private:
  void* handle_ = nullptr;
};

// The driver library at `path`, loaded by the first call and never
// unloaded, so that modules and threads may outlive every caller; later
// calls answer the same library. For programs that are pointless without
// the driver, such as tests and benchmarks: a library that cannot be
// loaded, or a later call naming another path, prints the reason to
// stderr and aborts.
const DriverLibrary& ProcessDriver(const std::string& path);

struct ServiceName {
  std::string name;
  std::int32_t serviceIndex;
};

// ModuleHandle: one module of the driver, destroyed with the handle.
class ModuleHandle {
 public:
  explicit ModuleHandle(const DriverLibrary& driver) : driver_(driver) {}
  ~ModuleHandle() { Destroy(); }
  ModuleHandle(const ModuleHandle&) = delete;
  ModuleHandle& operator=(const ModuleHandle&) = delete;

  // CreateData / CreateAuto: the creation entry points; they answer what the
  // entry point answered (the type on success, a status on failure).
  std::int32_t CreateData(const void* idData, const std::vector<InitRecord>& records);
  std::int32_t CreateAuto(const void* idData, char* text);
  bool Created() const { return module_ != nullptr; }
  void* Get() const { return module_; }

  std::int32_t Entry(std::int32_t command, void* args) const;
  std::int32_t Attach(void* baseObject, BaseEntryFn baseEntry, const char* name);
  // ListServices: SIDE_CMD_GETSERVICES into `entries` (resized to the count).
  std::int32_t ListServices(std::vector<ServiceListEntry>* entries) const;
  // NameServices: SIDE_CMD_SETSERVICES with the names and indices given.
  std::int32_t NameServices(const std::vector<ServiceName>& names);
  // Service: SIDE_CMD_SERVICE with the handle word for serviceIndex/access.
  std::int32_t Service(std::int32_t serviceIndex, std::uint32_t code, void* args,
                       std::uint32_t access = ACCESS_NORMAL) const;
  std::int32_t IsSupported(std::int32_t serviceIndex, std::uint32_t code) const;
  std::int32_t Destroy();

 private:
  const DriverLibrary& driver_;
  void* module_ = nullptr;
};

// StatusName: the name of a status value of the interface, or "" if none.
const char* StatusName(std::int32_t status);

// MakeRecord: an initialisation record (key and value cut to their fields).
InitRecord MakeRecord(const std::string& key, const std::string& value);

}  // namespace host

#endif  // HOST_DRIVER_LIBRARY_H
