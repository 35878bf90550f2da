// The extension module `mdacout`: see python/CMakeLists.txt for how it is
// built and found, tools/USAGE.md ("Python") for a session.
#include <pybind11/pybind11.h>

#include "mdacout/version.h"
#include "python/board_binding.h"
#include "python/errors.h"
#include "python/module_binding.h"

PYBIND11_MODULE(mdacout, module) {
  module.doc() =
      "The mdacout side driver on an emulated carrier board, from Python: Board, Module (one method per "
      "command of the driver, with its fields as keyword arguments), play() of numpy samples, the board's "
      "trace and sample sink. Failures raise DriverError (and its subclasses), WARN_NOT_READY is a "
      "NotReadyWarning.";
  module.attr("__version__") = MDACOUT_VERSION_STRING;
  mdacout_py::AddErrors(module);
  mdacout_py::AddBoard(module);
  mdacout_py::AddModule(module);
}
