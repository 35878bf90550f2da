// docs/generator/rig.h - the driver on a fresh emulated board, brought to a
// chosen stage of a module's life, for one probe of one command.
//
//   reference::Rig rig(driver, board, image, "ref1234");
//   if (!rig.Prepare(reference::Stage::Ready, &error)) ...;
//   std::int32_t status = rig.Module().Service(1, DACCMD_START, nullptr);
//   rig.Board().Trace() ... what the command asked of the board
//
// Every Prepare() makes a new board from the description and a new module,
// so that no probe sees what an earlier one left. The service name should
// be unique to the process: the driver's shared state is keyed on it, and a
// state left by another process would skip the first-use reset.
#ifndef DOCS_GENERATOR_RIG_H
#define DOCS_GENERATOR_RIG_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emu/board.h"
#include "emu/board_file.h"
#include "host/driver_library.h"

namespace reference {

inline constexpr std::int32_t kServiceIndex = 1;

// How far the module is set up before the probe runs.
enum class Stage {
  Created,     // SIDE_initAuto with the identification image
  Attached,    // and SIDE_CMD_ATTACH
  Named,       // and SIDE_CMD_SETSERVICES (index 1), not yet asked for availability
  Ready,       // and SVC_CMD_GETCAPS, which found the blocks and made the first-use reset
  Unattached,  // created and named, never attached
};

class Rig {
 public:
  Rig(const host::DriverLibrary& driver, const emu::BoardDescription& board,
      const std::vector<std::uint8_t>& idImage, std::string serviceName);
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // Makes a new board and module and brings the module to `stage`, with the
  // board's trace cleared afterwards. False with the step that failed.
  bool Prepare(Stage stage, std::string* error);

  emu::Board& Board() { return *board_; }
  host::ModuleHandle& Module() { return *module_; }
  // The attach block that Stage::Attached sent, for a probe of the attach.
  SideAttachBlock AttachBlock();
  // Sends `command` with a null module and a null block to SIDE_entry.
  std::int32_t NullModuleEntry(std::int32_t command) const;

 private:
  const host::DriverLibrary& driver_;
  emu::BoardDescription description_;
  std::vector<std::uint8_t> idImage_;
  std::string serviceName_;
  std::unique_ptr<emu::Board> board_;
  std::unique_ptr<host::ModuleHandle> module_;
};

}  // namespace reference

#endif  // DOCS_GENERATOR_RIG_H
