#include "support/driver_env.h"

#include <atomic>
#include <cstdio>

#include "platform/kernel.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace testsupport {

const host::DriverLibrary& Driver() { return host::ProcessDriver(MDACOUT_DRIVER_PATH); }

std::string UniqueServiceName() {
  static std::atomic<unsigned> counter{0};
#if defined(_WIN32)
  const unsigned long self = GetCurrentProcessId();
#else
  const unsigned long self = static_cast<unsigned long>(getpid());
#endif
  char name[16];
  // Fits the 16 bytes: 'T', at most 7 digits, '_', at most 4 digits and the terminator make 14.
  // Process 12345678 gives "T2345678_0" on its first call.
  std::snprintf(name, sizeof name, "T%lu_%u", self % 10000000ul, counter.fetch_add(1) % 10000u);
  return name;
}

AttachedModule::AttachedModule(const emu::BoardConfig& config)
    : board_(std::make_unique<emu::Board>(config)), module_(Driver()) {
  if (Driver().setPauseObserver != nullptr) {
    Driver().setPauseObserver(&emu::Board::PauseObserver, board_.get());
  }
}

AttachedModule::~AttachedModule() {
  // Destroy comes first, while the observer and the board are still there to serve it; the
  // observer is cleared before board_ is freed, so the driver keeps no dangling pointer.
  module_.Destroy();
  if (Driver().setPauseObserver != nullptr) Driver().setPauseObserver(nullptr, nullptr);
}

std::int32_t AttachedModule::CreateData(const void* idData, const std::vector<InitRecord>& records) {
  return module_.CreateData(idData, records);
}

std::int32_t AttachedModule::CreateAuto(const void* idData, char* text) {
  return module_.CreateAuto(idData, text);
}

std::int32_t AttachedModule::Attach() {
  return module_.Attach(board_->BaseObject(), &emu::Board::BaseEntry, "DAC0");
}

std::int32_t AttachedModule::NameService(std::int32_t serviceIndex) {
  serviceName_ = UniqueServiceName();
  serviceIndex_ = serviceIndex;
  return module_.NameServices({{serviceName_, serviceIndex}});
}

void AttachedModule::Ready(std::int32_t serviceIndex) {
  CreateData(nullptr, {});
  Attach();
  NameService(serviceIndex);
}

std::int32_t AttachedModule::Command(std::uint32_t code, void* args, std::uint32_t access) {
  return module_.Service(serviceIndex_, code, args, access);
}

std::int32_t AttachedModule::Caps(std::uint32_t* words) { return Command(SVC_CMD_GETCAPS, words); }

std::vector<std::uint8_t> AttachedModule::SharedBlockBytes(std::uint32_t pid, std::uint32_t length) const {
  namespace platform = sidedrv::platform;
  char objectName[64];
  std::snprintf(objectName, sizeof objectName, "fm_%s_%d", serviceName_.c_str(),
                static_cast<int>(static_cast<std::int32_t>(pid)));
  std::vector<std::uint8_t> bytes;
  const platform::MappingResult mapping = platform::CreateNamedMapping(objectName, length);
  if (mapping.handle == nullptr) return bytes;
  if (mapping.alreadyExisted) {
    if (void* view = platform::MapWholeView(mapping.handle)) {
      const auto* start = static_cast<const std::uint8_t*>(view);
      bytes.assign(start, start + length);
      platform::UnmapView(view);
    }
  }
  platform::CloseKernelHandle(mapping.handle);
  return bytes;
}

}  // namespace testsupport
