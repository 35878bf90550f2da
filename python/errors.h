// python/errors.h - the driver's statuses as Python sees them.
//
// A failure status raises mdacout.DriverError, or the subclass registered
// for it (ReadOnlyError, UnavailableError, WaitTimeoutError, BaseRequestError), with the
// status value and name as attributes; a warning status (WARN_NOT_READY)
// issues a Python warning of class mdacout.NotReadyWarning and the call
// returns normally; success returns.
#ifndef PYTHON_ERRORS_H
#define PYTHON_ERRORS_H

#include <cstdint>
#include <string>

#include <pybind11/pybind11.h>

namespace mdacout_py {

// Registers the exception and warning classes on `module`.
void AddErrors(pybind11::module_& module);

// Raises or warns for `status` as said above; `what` names the call
// ("set_lead") in the message, and `detail`, when not empty, follows the
// status in it (the driver's report of a failed request). Needs the GIL.
void CheckStatus(std::int32_t status, const std::string& what, const std::string& detail = "");

// Raises UnavailableError (with status None) for a command that was not
// sent because the service found no blocks; `message` says so.
[[noreturn]] void RaiseUnavailable(const std::string& message);

}  // namespace mdacout_py

#endif  // PYTHON_ERRORS_H
