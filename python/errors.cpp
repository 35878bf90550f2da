/*
 * Turns driver status values into Python exceptions and warnings. AddErrors has to run first: it
 * builds the classes and leaves a pointer to each in file-level variables that start out null.
 * CheckStatus then sorts a status into success, warning or failure and picks the class from the
 * table, while RaiseUnavailable takes its class straight from there. Both leave the Python error
 * set and throw error_already_set, so pybind11 hands that same error to the caller.
 */
#include "python/errors.h"

#include <cstdio>

#include <pybind11/eval.h>

#include "host/driver_library.h"
#include "mdacout/side.h"

namespace py = pybind11;

namespace mdacout_py {
namespace {

// The classes, made once when the module is imported; they live as long
// as the interpreter (the module holds them as attributes as well).
PyObject* driverError = nullptr;
PyObject* notReadyWarning = nullptr;

// The statuses a caller handles on their own, each with its class.
struct StatusClass {
  std::int32_t status;
  const char* name;
  const char* doc;
  // Null until AddErrors fills it; from then on the table owns one reference to the class.
  PyObject* type;
};
// The second row's class also stands for a command not sent (RaiseUnavailable).
StatusClass statusClasses[] = {
    {ERR_READ_ONLY_ACCESS, "ReadOnlyError",
     "A command that changes state was refused under read-only access (ERR_READ_ONLY_ACCESS).", nullptr},
    {ERR_SERVICE_LOCKED_OUT, "UnavailableError",
     "The command did not run: the service's mutex cannot be had (ERR_SERVICE_LOCKED_OUT), or the "
     "service found no main block or no DAC block and the command was not sent (status None).",
     nullptr},
    {ERR_WAIT_TIMEOUT, "WaitTimeoutError",
     "The pulse wait gave up: the status register's busy bit stayed set past the wait bound "
     "(ERR_WAIT_TIMEOUT).",
     nullptr},
    {ERR_BASE_REQUEST_FAILED, "BaseRequestError",
     "The base module failed a register request of the command (ERR_BASE_REQUEST_FAILED): every "
     "request was still made, a reading command's results are not given, and the message names the "
     "first failed request as the driver reported it.",
     nullptr},
};

// A status without a row falls back to the base class, so a caller catching DriverError sees every
// failure. The pointer returned is borrowed.
PyObject* ClassFor(std::int32_t status) {
  for (const StatusClass& entry : statusClasses) {
    if (entry.status == status) return entry.type;
  }
  return driverError;
}

// The cast to unsigned prints a negative status as its two's complement bits: -1 gives
// "0xFFFFFFFF".
std::string HexStatus(std::int32_t status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<std::uint32_t>(status));
  return text;
}

std::string StatusText(std::int32_t status) {
  const std::string name = host::StatusName(status);
  return name.empty() ? "status " + HexStatus(status) : name + " (" + HexStatus(status) + ")";
}

}  // namespace

void AddErrors(py::module_& module) {
  // DriverError(message, status): .status is the value, .name its name
  // ("" for a value the interface does not name).
  py::dict namespace_;
  // Globals and locals are separate here, so the two classes land in namespace_ and are fetched
  // from it by name below.
  py::exec(R"(
class DriverError(RuntimeError):
    """A driver call answered a failure status.

    ``status`` is the status value (a negative int), ``name`` its name
    ("ERR_READ_ONLY_ACCESS"), or "" for a value without one.
    """

    def __init__(self, message, status, name):
        super().__init__(message)
        self.status = status
        self.name = name

class NotReadyWarning(UserWarning):
    """A command answered WARN_NOT_READY: it did nothing and nothing failed."""
)",
           py::globals(), namespace_);
  py::object error = namespace_["DriverError"];
  error.attr("__module__") = "mdacout";
  module.attr("DriverError") = error;
  driverError = error.ptr();
  // The raw pointer needs a reference of its own: a Python program can delete or rebind the
  // module's attribute.
  Py_INCREF(driverError);
  py::object warning = namespace_["NotReadyWarning"];
  warning.attr("__module__") = "mdacout";
  module.attr("NotReadyWarning") = warning;
  notReadyWarning = warning.ptr();
  Py_INCREF(notReadyWarning);

  py::object type = py::module_::import("builtins").attr("type");
  for (StatusClass& entry : statusClasses) {
    py::dict members;
    members["__doc__"] = entry.doc;
    members["__module__"] = "mdacout";
    // The three-argument form of type() makes a class at run time; each subclass inherits
    // DriverError's __init__ and so takes message, status and name.
    py::object subclass = type(entry.name, py::make_tuple(error), members);
    module.attr(entry.name) = subclass;
    entry.type = subclass.ptr();
    Py_INCREF(entry.type);
  }
}

void CheckStatus(std::int32_t status, const std::string& what, const std::string& detail) {
  if (status >= 0 && SIDE_SEVERITY(status) != 1) return;
  const std::string more = detail.empty() ? "" : " (" + detail + ")";
  if (status >= 0) {
    const std::string message = what + ": warning " + StatusText(status) + more;
    // A negative answer means the program's warning filters turned the warning into an exception.
    // It is already set and must be thrown on, or the call would return with an error pending.
    if (PyErr_WarnEx(notReadyWarning, message.c_str(), 2) < 0) throw py::error_already_set();
    return;
  }
  py::object type = py::reinterpret_borrow<py::object>(ClassFor(status));
  // The instance is built here because __init__ takes three arguments; a plain message string
  // could not supply status and name.
  py::object instance = type(what + ": " + StatusText(status) + more, status, host::StatusName(status));
  PyErr_SetObject(type.ptr(), instance.ptr());
  throw py::error_already_set();
}

void RaiseUnavailable(const std::string& message) {
  py::object type = py::reinterpret_borrow<py::object>(statusClasses[1].type);
  // No driver call was made, so there is no status value: status is None and name is empty.
  PyErr_SetObject(type.ptr(), type(message, py::none(), "").ptr());
  throw py::error_already_set();
}

}  // namespace mdacout_py
