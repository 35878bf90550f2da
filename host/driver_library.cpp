#include "host/driver_library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {
namespace {

void* OpenLibrary(const std::string& path, std::string* error) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr && error != nullptr) {
    *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
  }
  return reinterpret_cast<void*>(module);
#else
  // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here and
  // not in the middle of a later command. RTLD_LOCAL keeps its symbols out of the lookup of other
  // libraries.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr && error != nullptr) {
    // dlerror clears its message when read, so it is called once and the pointer kept.
    const char* reason = dlerror();
    *error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown reason");
  }
  return handle;
#endif
}

void* Symbol(void* handle, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
  return dlsym(handle, name);
#endif
}

// Converts an object pointer to a function pointer by copying its bytes, with the sizes checked at
// compile time. A symbol that was not found stays null, which is what Load tests for.
template <typename Fn>
Fn As(void* symbol) {
  Fn fn;
  static_assert(sizeof fn == sizeof symbol);
  std::memcpy(&fn, &symbol, sizeof fn);
  return fn;
}

}  // namespace

// After this the exported function pointers lead nowhere, so no module may still be in use.
DriverLibrary::~DriverLibrary() {
  if (handle_ == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
}

std::string DriverLibrary::DefaultFileName() {
#if defined(_WIN32)
  return "mdacout.dll";
#else
  return "libmdacout.so";
#endif
}

bool DriverLibrary::Load(const std::string& path, std::string* error) {
  void* handle = OpenLibrary(path, error);
  if (handle == nullptr) return false;
  initData = As<SIDE_initData_fn>(Symbol(handle, "SIDE_initData"));
  initAuto = As<SIDE_initAuto_fn>(Symbol(handle, "SIDE_initAuto"));
  entry = As<SIDE_entry_fn>(Symbol(handle, "SIDE_entry"));
  propDlg = As<SIDE_propDlg_fn>(Symbol(handle, "SIDE_propDlg"));
  setPauseObserver = As<SIDE_setPauseObserver_fn>(Symbol(handle, "SIDE_setPauseObserver"));
#if defined(_WIN32)
  // GetProcAddress looks at one module only: the shell library is its own.
  if (HMODULE shell = GetModuleHandleA("HWL.DLL"); shell != nullptr) {
    setShellSink = As<SetShellSinkFn>(Symbol(reinterpret_cast<void*>(shell), "HWL_setSink"));
  }
#else
  // dlsym on the driver's handle also searches the libraries it needs.
  setShellSink = As<SetShellSinkFn>(Symbol(handle, "HWL_setSink"));
#endif
  if (initData == nullptr || initAuto == nullptr || entry == nullptr || propDlg == nullptr) {
    if (error != nullptr) *error = path + " lacks one of the four side-driver exports";
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
    return false;
  }
  handle_ = handle;
  return true;
}

const DriverLibrary& ProcessDriver(const std::string& path) {
  struct Loaded {
    std::string path;
    DriverLibrary* library;
  };
  static const Loaded loaded = [&path] {
    auto* library = new DriverLibrary;
    std::string error;
    if (!library->Load(path, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    return Loaded{path, library};
  }();
  if (path != loaded.path) {
    std::fprintf(stderr, "the driver %s is loaded already; %s cannot be as well\n", loaded.path.c_str(),
                 path.c_str());
    std::abort();
  }
  return *loaded.library;
}

// Destroys any earlier module first, since the entry point is given module_ to fill and the old
// pointer would be lost. An empty vector is sent as a null pointer with count 0.
std::int32_t ModuleHandle::CreateData(const void* idData, const std::vector<InitRecord>& records) {
  Destroy();
  return driver_.initData(&module_, idData, records.empty() ? nullptr : records.data(),
                          static_cast<std::int32_t>(records.size()));
}

// No length goes along with `text`, so the caller must supply a buffer large enough for the
// driver; DacModule::Create passes 128 bytes.
std::int32_t ModuleHandle::CreateAuto(const void* idData, char* text) {
  Destroy();
  return driver_.initAuto(&module_, idData, text, nullptr);
}

std::int32_t ModuleHandle::Entry(std::int32_t command, void* args) const {
  return driver_.entry(module_, nullptr, command, args);
}

std::int32_t ModuleHandle::Attach(void* baseObject, BaseEntryFn baseEntry, const char* name) {
  SideAttachBlock block{};
  block.baseObject = baseObject;
  block.baseEntry = baseEntry;
  // Copies at most one byte less than the field, and the block is zeroed, so a long name is cut
  // and still ends in a zero.
  std::strncpy(block.name, name != nullptr ? name : "", sizeof block.name - 1);
  return Entry(SIDE_CMD_ATTACH, &block);
}

// Asks twice: the first call offers no room and yields the number of services, the second fills
// the list. If block.services comes back as 3, `entries` gets 3 blank elements and count becomes
// 3. A failing first call leaves *entries alone.
std::int32_t ModuleHandle::ListServices(std::vector<ServiceListEntry>* entries) const {
  SideServiceListBlock block{};
  block.count = 0;
  std::int32_t status = Entry(SIDE_CMD_GETSERVICES, &block);
  // Too small a buffer is the expected answer to count 0, and SIDE_OK is accepted too; any other
  // status ends the call.
  if (status != ERR_BUFFER_TOO_SMALL && status != SIDE_OK) return status;
  entries->assign(block.services, ServiceListEntry{});
  block.count = static_cast<std::uint32_t>(entries->size());
  block.entries = entries->data();
  return Entry(SIDE_CMD_GETSERVICES, &block);
}

std::int32_t ModuleHandle::NameServices(const std::vector<ServiceName>& names) {
  std::vector<ServiceListEntry> entries(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::strncpy(entries[i].name, names[i].name.c_str(), sizeof entries[i].name - 1);
    entries[i].serviceIndex = names[i].serviceIndex;
  }
  SideServiceListBlock block{};
  block.count = static_cast<std::uint32_t>(entries.size());
  block.entries = entries.data();
  return Entry(SIDE_CMD_SETSERVICES, &block);
}

// The service index and the access mode share one handle word, so the mode is chosen anew with
// every command.
std::int32_t ModuleHandle::Service(std::int32_t serviceIndex, std::uint32_t code, void* args,
                                   std::uint32_t access) const {
  SideServiceBlock block{};
  block.handle = SIDE_HANDLE_WORD(serviceIndex, access);
  block.code = code;
  block.args = args;
  return Entry(SIDE_CMD_SERVICE, &block);
}

std::int32_t ModuleHandle::IsSupported(std::int32_t serviceIndex, std::uint32_t code) const {
  SideSupportedBlock block{};
  block.serviceIndex = serviceIndex;
  block.code = code;
  return Entry(SIDE_CMD_ISSUPPORTED, &block);
}

// The pointer is cleared whatever the status, so a failed destroy is not tried again, and a second
// call answers SIDE_OK without reaching the driver. That lets the destructor and both creation
// methods call it freely.
std::int32_t ModuleHandle::Destroy() {
  if (module_ == nullptr) return SIDE_OK;
  const std::int32_t status = driver_.entry(module_, nullptr, SIDE_CMD_DESTROY, nullptr);
  module_ = nullptr;
  return status;
}

const char* StatusName(std::int32_t status) {
  switch (status) {
    case SIDE_OK: return "SIDE_OK";
    case STATUS_SIDE_OK: return "STATUS_SIDE_OK";
    case WARN_NOT_READY: return "WARN_NOT_READY";
    case ERR_READ_ONLY_ACCESS: return "ERR_READ_ONLY_ACCESS";
    case ERR_NULL_POINTER: return "ERR_NULL_POINTER";
    case ERR_BUFFER_TOO_SMALL: return "ERR_BUFFER_TOO_SMALL";
    case ERR_BAD_COMMAND: return "ERR_BAD_COMMAND";
    case ERR_ID_MISMATCH: return "ERR_ID_MISMATCH";
    case ERR_CMD_UNSUPPORTED: return "ERR_CMD_UNSUPPORTED";
    case ERR_NO_MEMORY: return "ERR_NO_MEMORY";
    case ERR_NOT_ATTACHED: return "ERR_NOT_ATTACHED";
    case ERR_WAIT_TIMEOUT: return "ERR_WAIT_TIMEOUT";
    case ERR_SERVICE_LOCKED_OUT: return "ERR_SERVICE_LOCKED_OUT";
    case ERR_BASE_REQUEST_FAILED: return "ERR_BASE_REQUEST_FAILED";
    default: return "";
  }
}

// The zeroed record and the limit of size - 1 keep both fields terminated. Text that is too long
// is cut silently, so callers who care must check the lengths first, as ParseInitText does.
InitRecord MakeRecord(const std::string& key, const std::string& value) {
  InitRecord record{};
  std::strncpy(record.key, key.c_str(), sizeof record.key - 1);
  std::strncpy(record.value, value.c_str(), sizeof record.value - 1);
  return record;
}

}  // namespace host
