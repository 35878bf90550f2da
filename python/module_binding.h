// python/module_binding.h - mdacout.Module: one module of the driver on a
// Board, set up as dacout sets it up (tools/session.h): the driver loaded,
// the module created, attached, its DAC service named, and its
// availability asked.
#ifndef PYTHON_MODULE_BINDING_H
#define PYTHON_MODULE_BINDING_H

#include <memory>
#include <shared_mutex>
#include <sstream>
#include <string>

#include <pybind11/pybind11.h>

#include "python/board_binding.h"
#include "tools/report.h"
#include "tools/session.h"

namespace mdacout_py {

struct PyModule {
  // Keeps the board alive while the module is open (Close lets it go).
  pybind11::object boardObject;
  PyBoard* board = nullptr;
  // What the session reports goes here; its errors become exceptions.
  std::ostringstream out;
  std::ostringstream err;
  std::unique_ptr<dacout::Report> report;
  std::unique_ptr<dacout::Session> session;
  // Held shared by every call that runs the driver with the GIL released,
  // and whole by Close while it destroys the module, so that a module is
  // never destroyed under a call that another thread is making.
  std::shared_mutex inUse;

  // A module that was not closed is destroyed with its Python object.
  ~PyModule();

  bool Open() const { return session != nullptr; }
  // The set-up session, or RuntimeError once the module is closed. Needs
  // the GIL; a call that then releases the GIL holds Use() instead.
  dacout::Session& Live() const;
  struct Hold {
    std::shared_lock<std::shared_mutex> lock;
    dacout::Session& session;
  };
  // The session and the shared hold on it; take it with the GIL held.
  Hold Use();
  // Destroys the module (and unloads nothing: the driver stays loaded),
  // once the calls in progress have ended, then releases the board.
  void Close();
};

void AddModule(pybind11::module_& module);

// AddCommands: one method of Module per row of the command catalogue.
void AddCommands(pybind11::module_& module, pybind11::class_<PyModule>& cls);
// AddPlay: Module.play.
void AddPlay(pybind11::class_<PyModule>& cls);

// The lines the session wrote to its error stream since the last call,
// without dacout's "dacout: " prefix.
std::string TakeErrors(PyModule& self);

}  // namespace mdacout_py

#endif  // PYTHON_MODULE_BINDING_H
