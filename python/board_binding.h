// python/board_binding.h - mdacout.Board: a private or named shared emulated
// board, the same objects `dacout --board` and `--board-shared` use.
#ifndef PYTHON_BOARD_BINDING_H
#define PYTHON_BOARD_BINDING_H

#include <memory>
#include <string>

#include <pybind11/pybind11.h>

#include "emu/board.h"
#include "emu/board_file.h"

namespace mdacout_py {

// PyBoard: the board and what it was made from. A Module holds a reference
// to its PyBoard, so the board outlives every module on it.
struct PyBoard {
  std::unique_ptr<emu::Board> board;
  emu::BoardDescription description;  // sharedName empty: a private board
  bool created = true;                // this process made the shared board
  bool keepTrace = true;              // what the board's KeepTrace was last set to

  bool Shared() const { return !description.sharedName.empty(); }
};

void AddBoard(pybind11::module_& module);

}  // namespace mdacout_py

#endif  // PYTHON_BOARD_BINDING_H
