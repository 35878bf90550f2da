// tests/support/driver_env.h - what the driver tests share: the driver
// loaded as a base module loads it, an emulated board, and a module
// attached to it with a service name no other test process uses.
#ifndef TESTS_SUPPORT_DRIVER_ENV_H
#define TESTS_SUPPORT_DRIVER_ENV_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emu/board.h"
#include "host/driver_library.h"

namespace testsupport {

// The driver library built with the tests, loaded once per test program
// (host::ProcessDriver: a driver that cannot be loaded aborts the program).
const host::DriverLibrary& Driver();

// UniqueServiceName: a service name (at most 15 characters) that no other
// test, in this process or another, uses at the same time, so that named
// objects of parallel tests never meet.
std::string UniqueServiceName();

// AttachedModule: a module on its own board, attached and (optionally)
// with its service named and indexed.
class AttachedModule {
 public:
  explicit AttachedModule(const emu::BoardConfig& config = emu::BoardConfig{});
  ~AttachedModule();

  emu::Board& Board() { return *board_; }
  host::ModuleHandle& Module() { return module_; }

  // Create from records (may be empty) and identification data (may be null).
  std::int32_t CreateData(const void* idData, const std::vector<InitRecord>& records);
  std::int32_t CreateAuto(const void* idData, char* text);
  // Attach to the board with the attach name "DAC0".
  std::int32_t Attach();
  // Name the service with a unique name and the given index.
  std::int32_t NameService(std::int32_t serviceIndex = 1);
  // Create (no records, no data), attach, name: the common start.
  void Ready(std::int32_t serviceIndex = 1);

  const std::string& ServiceName() const { return serviceName_; }
  std::int32_t ServiceIndex() const { return serviceIndex_; }
  // Command: SIDE_CMD_SERVICE to the named service.
  std::int32_t Command(std::uint32_t code, void* args, std::uint32_t access = ACCESS_NORMAL);
  // Caps: base command 1; answers the status, fills words[2].
  std::int32_t Caps(std::uint32_t* words);
  // SharedBlockBytes: the first `length` bytes of the service's shared
  // block for module pid `pid`, opened by name as another process would;
  // empty if no such block exists.
  std::vector<std::uint8_t> SharedBlockBytes(std::uint32_t pid,
                                             std::uint32_t length = DACREC_SIZE + SHARED_TAIL_SIZE) const;

 private:
  std::unique_ptr<emu::Board> board_;
  host::ModuleHandle module_;
  std::string serviceName_;
  std::int32_t serviceIndex_ = 1;
};

}  // namespace testsupport

#endif  // TESTS_SUPPORT_DRIVER_ENV_H
