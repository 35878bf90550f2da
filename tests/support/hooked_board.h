// tests/support/hooked_board.h - an emulated board that runs a hook inside
// every register request, that is while the driver is in the middle of a
// command and holds its service mutex.
#ifndef TESTS_SUPPORT_HOOKED_BOARD_H
#define TESTS_SUPPORT_HOOKED_BOARD_H

#include <functional>
#include <utility>

#include "emu/board.h"

namespace testsupport {

class HookedBoard : public emu::Board {
 public:
  using emu::Board::Board;
  void SetHook(std::function<void()> hook) { hook_ = std::move(hook); }

 protected:
  void LockState() const override {
    if (hook_) hook_();
    emu::Board::LockState();
  }

 private:
  std::function<void()> hook_;
};

}  // namespace testsupport

#endif  // TESTS_SUPPORT_HOOKED_BOARD_H
