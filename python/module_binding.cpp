#include "python/module_binding.h"

#include <dlfcn.h>

#include <filesystem>
#include <optional>
#include <vector>

#include <pybind11/stl.h>

#include "python/driver_hooks.h"
#include "python/errors.h"
#include "tools/commands.h"
#include "tools/options.h"

namespace py = pybind11;

namespace mdacout_py {
namespace {

// The driver the extension loads unless told otherwise, found as dacout
// finds its own: installed, it lies in the library folder, which the build
// wrote down relative to the site directory; in the build tree it lies in
// bin/ beside the folder of the extension.
std::string DefaultDriver() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&DefaultDriver), &info) == 0 || info.dli_fname == nullptr) return "";
  const std::filesystem::path folder = std::filesystem::path(info.dli_fname).parent_path();
  for (const char* relative : {MDACOUT_PY_DRIVER_INSTALLED, MDACOUT_PY_DRIVER_BUILD}) {
    std::error_code ignored;
    const std::filesystem::path candidate = (folder / relative).lexically_normal();
    if (std::filesystem::exists(candidate, ignored)) return candidate.string();
  }
  return (folder / MDACOUT_PY_DRIVER_INSTALLED).lexically_normal().string();
}

py::object FromJson(const dacout::Json& value) {
  return py::module_::import("json").attr("loads")(value.dump());
}

// RunToolCommand: the dacout command `words` on the module's session, as
// dacout runs it; its result as a dict.
py::object RunToolCommand(PyModule& self, const std::vector<std::string>& words) {
  PyModule::Hold use = self.Use();
  dacout::Session& session = use.session;
  dacout::Expected<dacout::Command> line = dacout::ParseLine(words);
  if (!line) throw std::logic_error(line.Error().message);
  const dacout::Command& command = *line;
  dacout::Entry entry;
  dacout::Outcome ran;
  std::string reported;
  {
    py::gil_scoped_release released;
    DriverCall call(self.board->board.get());
    ran = command.action(session, entry);
    reported = call.Report();
  }
  if (entry.status) CheckStatus(*entry.status, words.front(), reported);
  if (!ran) {
    // A failure without a message has been reported to the error stream.
    const std::string message = ran.message.empty() ? TakeErrors(self) : ran.message;
    throw std::runtime_error(words.front() + ": " + message);
  }
  return FromJson(entry.result);
}

std::unique_ptr<PyModule> MakeModule(py::object boardObject, const std::optional<std::string>& driver,
                                     const std::optional<std::string>& initFile,
                                     const std::optional<std::string>& idImage,
                                     const std::optional<std::string>& service, bool readOnly, bool force) {
  if (!py::isinstance<PyBoard>(boardObject)) {
    throw py::type_error("board must be an mdacout.Board, not " +
                         std::string(py::str(boardObject.get_type().attr("__name__"))));
  }
  auto made = std::make_unique<PyModule>();
  made->board = &boardObject.cast<PyBoard&>();
  made->boardObject = boardObject;

  dacout::GlobalOptions options;
  options.driverPath = driver.value_or(DefaultDriver());
  options.initFile = initFile.value_or("");
  options.idImageFile = idImage.value_or("");
  options.serviceName = service.value_or("");
  options.sharedName = made->board->description.sharedName;
  options.readOnly = readOnly;
  options.force = force;
  std::error_code missing;
  if (!std::filesystem::exists(options.driverPath, missing)) {
    PyErr_SetString(PyExc_FileNotFoundError, ("no driver at " + options.driverPath).c_str());
    throw py::error_already_set();
  }
  // The driver stays loaded for the rest of the process, whatever the
  // session does with its own handle: a thread that ran a command keeps
  // the driver's per-thread cleanup, which runs when that thread ends,
  // perhaps after the module is closed. (A failure to load is reported by
  // the session below.)
  // Its pauses and messages go to the module each call is for
  // (python/driver_hooks.h), not to the last session made.
  InstallDriverHooks(dlopen(options.driverPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
  made->report = std::make_unique<dacout::Report>(false, false, made->out, made->err);
  made->session = std::make_unique<dacout::Session>(options, "", *made->report);
  dacout::Session& session = *made->session;
  if (const dacout::Outcome prepared = session.Prepare(); !prepared) {
    std::string message = TakeErrors(*made);
    if (!prepared.message.empty()) message += (message.empty() ? "" : "\n") + prepared.message;
    made->session.reset();
    throw py::value_error(message);
  }
  // The initialisation file's warnings (and anything else the preparation
  // noted) as Python warnings.
  for (std::string notes = TakeErrors(*made); !notes.empty();) {
    const std::size_t end = notes.find('\n');
    PyErr_WarnEx(PyExc_UserWarning, notes.substr(0, end).c_str(), 1);
    notes.erase(0, end == std::string::npos ? notes.size() : end + 1);
  }
  session.UseBoard(*made->board->board, made->board->Shared(), made->board->created);
  session.LeaveDriverHooks();
  dacout::Outcome ready;
  std::string reported;
  {
    py::gil_scoped_release released;
    DriverCall call(made->board->board.get());
    ready = session.EnsureModule();
    reported = call.Report();
  }
  if (!ready) {
    std::string message = TakeErrors(*made);
    if (!ready.message.empty()) message += (message.empty() ? "" : "\n") + ready.message;
    if (!reported.empty()) message += (message.empty() ? "" : "\n") + reported;
    const std::int32_t status = session.SetupStatus();
    {
      py::gil_scoped_release released;
      DriverCall call(made->board->board.get());
      made->session.reset();
    }
    if (status < 0) CheckStatus(status, "setting up the module", reported);
    PyErr_SetString(PyExc_OSError, message.c_str());
    throw py::error_already_set();
  }
  TakeErrors(*made);  // notes of the setup (an unavailable service): `available` tells
  return made;
}

}  // namespace

PyModule::~PyModule() {
  if (session == nullptr) return;
  DriverCall call(board != nullptr ? board->board.get() : nullptr);
  session.reset();
}

dacout::Session& PyModule::Live() const {
  if (session == nullptr) throw std::runtime_error("the module is closed");
  return *session;
}

PyModule::Hold PyModule::Use() {
  dacout::Session& live = Live();
  return Hold{std::shared_lock<std::shared_mutex>(inUse), live};
}

void PyModule::Close() {
  // Taken out with the GIL held: from here on no call finds the session,
  // and those that found it hold inUse until they end.
  std::unique_ptr<dacout::Session> closing = std::move(session);
  if (closing == nullptr) return;
  {
    py::gil_scoped_release released;
    std::unique_lock<std::shared_mutex> hold(inUse);
    DriverCall call(board->board.get());
    closing.reset();
  }
  // The module is gone: the board is released, so that a shared board's
  // mapping goes with the caller's last reference to it.
  board = nullptr;
  boardObject = py::none();
}

std::string TakeErrors(PyModule& self) {
  std::string text = self.err.str();
  self.err.str("");
  std::string lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.rfind("dacout: ", 0) == 0) line.erase(0, 8);
    if (!line.empty()) lines += (lines.empty() ? "" : "\n") + line;
    at = end + 1;
  }
  return lines;
}

void AddModule(py::module_& module) {
  py::class_<PyModule> cls(module, "Module",
                           R"(One module of the driver on a Board, set up as dacout sets it up.

The driver is loaded (the installed one unless `driver` names another), the
module created (SIDE_initData with the records of `init_file`, checked as
dacout checks them, else SIDE_initAuto), attached, its DAC service named
(`service`, else the name dacout chooses for the board) and asked for its
availability. `id_image` is an identification image file (default: the one
built in). With `read_only` every command carries ACCESS_READONLY. When the
service found no blocks, commands that touch the registers are refused with
UnavailableError unless `force` is given.

Use it in a `with` block, or call close(): either destroys the module.

    with mdacout.Module(mdacout.Board()) as m:
        m.set_lead(bits=1)
        m.start()
        print(m.get_status())
)");
  cls.def(py::init(&MakeModule), py::arg("board"), py::arg("driver") = py::none(),
          py::arg("init_file") = py::none(), py::arg("id_image") = py::none(),
          py::arg("service") = py::none(), py::arg("read_only") = false, py::arg("force") = false)
      .def("close", &PyModule::Close,
           "Destroys the module (SIDE_CMD_DESTROY) and releases the board; later calls raise RuntimeError.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__",
           [](PyModule& self, const py::object&, const py::object&, const py::object&) {
             self.Close();
             return false;
           })
      .def_property_readonly("closed", [](const PyModule& self) { return !self.Open(); })
      .def_property_readonly(
          "board", [](const PyModule& self) { return self.boardObject; },
          "The Board the module runs on; None once the module is closed.")
      .def_property_readonly(
          "available", [](const PyModule& self) { return self.Live().SetupCaps().available != 0; },
          "Whether the service found the main block and the DAC block.")
      .def_property_readonly("service", [](const PyModule& self) { return self.Live().ServiceName(); })
      .def_property_readonly("driver", [](const PyModule& self) { return self.Live().DriverPath(); })
      .def_property_readonly(
          "type", [](const PyModule& self) { return self.Live().ModuleType(); },
          "The module type the creation answered.")
      .def_property_readonly(
          "identity",
          [](PyModule& self) {
            dacout::Session& session = self.Live();
            DriverCall call(self.board->board.get());
            return session.ProbeIdentity();
          },
          "The identity text of the identification data (\"type=0x...\\nversion=...\").")
      .def_property_readonly(
          "info", [](PyModule& self) { return RunToolCommand(self, {"info"}); },
          "What `dacout --json info` answers: identity, type, information record, version, "
          "services (and the configured values of an initialisation file).")
      .def_property_readonly(
          "config", [](PyModule& self) { return RunToolCommand(self, {"config"}); },
          "What `dacout --json config` answers: the service record in shared memory with "
          "each field's origin, and the identification data's DAC records.");
  AddCommands(module, cls);
  AddPlay(cls);
}

}  // namespace mdacout_py
