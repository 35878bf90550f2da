/*
 * Builds a new emulated board and a new driver module for each probe and drives the module to the
 * requested stage. Prepare() does the work in a fixed order: old module out, new board with its
 * presets and faults, pause observer, new module, then the set-up commands. Board() and Module()
 * dereference what Prepare() made, so it must have run first.
 */
#include "rig.h"

#include <cstdio>
#include <cstring>

#include "host/driver_library.h"

namespace reference {

Rig::Rig(const host::DriverLibrary& driver, const emu::BoardDescription& board,
         const std::vector<std::uint8_t>& idImage, std::string serviceName)
    : driver_(driver), description_(board), idImage_(idImage), serviceName_(std::move(serviceName)) {}

// The module goes while its board still exists, and the observer is unset before the members are
// destroyed, so the driver is not left holding the address of a dead board.
Rig::~Rig() {
  module_.reset();
  if (driver_.setPauseObserver != nullptr) driver_.setPauseObserver(nullptr, nullptr);
}

SideAttachBlock Rig::AttachBlock() {
  SideAttachBlock block{};
  block.baseObject = board_->BaseObject();
  block.baseEntry = &emu::Board::BaseEntry;
  // The block starts zeroed and the copy stops one byte short, so the name stays terminated.
  std::strncpy(block.name, "DAC0", sizeof block.name - 1);
  return block;
}

std::int32_t Rig::NullModuleEntry(std::int32_t command) const {
  return driver_.entry(nullptr, nullptr, command, nullptr);
}

// On failure the half-prepared board and module stay in place; the next call replaces both.
bool Rig::Prepare(Stage stage, std::string* error) {
  // The old module goes before its board.
  module_.reset();
  board_ = std::make_unique<emu::Board>(description_.config);
  emu::ApplyPresets(*board_, description_.presets);
  for (const emu::Fault& fault : description_.faults) board_->AddFault(fault);
  // The observer may still hold the previous board's address, so it is redirected before the new
  // module can run.
  if (driver_.setPauseObserver != nullptr) driver_.setPauseObserver(&emu::Board::PauseObserver, board_.get());
  module_ = std::make_unique<host::ModuleHandle>(driver_);

  auto failed = [error](const std::string& step, std::int32_t status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    *error = step + " answered " + text;
    return false;
  };
  char text[128] = {};
  const std::int32_t type = module_->CreateAuto(idImage_.empty() ? nullptr : idImage_.data(), text);
  if (!module_->Created()) return failed("SIDE_initAuto", type);
  // Stages are compared by equality, not by order: Unattached is the last enumerator yet skips the
  // attach.
  if (stage != Stage::Created && stage != Stage::Unattached) {
    SideAttachBlock attach = AttachBlock();
    if (const std::int32_t status = module_->Entry(SIDE_CMD_ATTACH, &attach); status < 0) {
      return failed("SIDE_CMD_ATTACH", status);
    }
  }
  if (stage == Stage::Named || stage == Stage::Ready || stage == Stage::Unattached) {
    if (const std::int32_t status = module_->NameServices({{serviceName_, kServiceIndex}}); status < 0) {
      return failed("SIDE_CMD_SETSERVICES", status);
    }
  }
  if (stage == Stage::Ready) {
    std::uint32_t caps[2] = {};
    if (const std::int32_t status = module_->Service(kServiceIndex, SVC_CMD_GETCAPS, caps); status < 0) {
      return failed("SVC_CMD_GETCAPS", status);
    }
  }
  // Drops the requests of the set-up itself, so the trace begins with what follows.
  board_->ClearTrace();
  return true;
}

}  // namespace reference
