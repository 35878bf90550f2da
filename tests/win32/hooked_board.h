// tests/win32/hooked_board.h - an emulated board that runs a hook inside
// every register request, that is while the driver is in the middle of a
// command and holds its service mutex.
#ifndef TESTS_WIN32_HOOKED_BOARD_H
#define TESTS_WIN32_HOOKED_BOARD_H

#include <functional>
#include <utility>

#include "emu/board.h"

namespace wintest {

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

}  // namespace wintest

#endif  // TESTS_WIN32_HOOKED_BOARD_H
