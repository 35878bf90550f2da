// The command methods of mdacout.Module, one per row of the command
// catalogue (host/command_catalogue.h): the method's name is the command's
// name without its prefix, in lower case (DACCMD_CHIP_WRITE: chip_write,
// SVC_CMD_GETCAPS: getcaps), its parameters are the row's fields under
// their keys, positional fields first and options keyword-only with the
// value the tool sends when one is not given, and its docstring is the
// row's help with every field's range.
//
// A call checks every value against its field before the driver is called
// (TypeError for a value that is no integer, ValueError naming the field
// and its range for one outside it; an on/off field also takes "on" and
// "off"), marks the board's trace as dacout
// does ("DACCMD_START (0x1609)"), sends the command with the GIL released
// and answers what `dacout --json` answers as the command's result, as a
// dict (None for a command that answers nothing).
#include <array>
#include <string>
#include <vector>

#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include "emu/board.h"
#include "host/command_catalogue.h"
#include "python/driver_hooks.h"
#include "python/errors.h"
#include "python/module_binding.h"
#include "tools/options.h"
#include "tools/report.h"

namespace py = pybind11;

namespace mdacout_py {
namespace {

std::string MethodName(const host::CommandRow& row) {
  std::string name(row.name);
  for (const char* prefix : {"DACCMD_", "SVC_CMD_"}) {
    const std::string lead = prefix;
    if (name.rfind(lead, 0) == 0) name.erase(0, lead.size());
  }
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// What dacout marks in the trace before the command.
const std::vector<std::string>& Markers() {
  static const std::vector<std::string> markers = [] {
    std::vector<std::string> all;
    for (const host::CommandRow& row : host::kCatalogue) {
      all.push_back(std::string(row.name) + " (" + dacout::Hex(row.code) + ")");
    }
    return all;
  }();
  return markers;
}

std::string Docstring(const host::CommandRow& row) {
  std::string doc =
      std::string(row.help) + " (" + std::string(row.name) + ", " + dacout::Hex(row.code) + ").\n";
  if (!row.readOnly) doc += "Refused under read-only access.\n";
  if (!row.fields.empty()) doc += "\nFields:\n";
  for (const host::CommandField& field : row.fields) {
    doc += "  " + std::string(field.key) + ": " + host::FieldHelp(field);
    if (!field.option.empty() && field.kind == host::FieldKind::Number) {
      doc += "; default " + std::to_string(field.fallback);
    }
    doc += "\n";
  }
  return doc;
}

std::uint32_t FieldValue(const host::CommandRow& row, const host::CommandField& field,
                         const py::handle& value) {
  auto where = [&row, &field] { return MethodName(row) + ": " + std::string(field.key); };
  if (field.onOff && PyUnicode_Check(value.ptr())) {  // "on" and "off", as on the command line
    const std::string word = value.cast<std::string>();
    if (word == "on" || word == "off") return word == "on" ? 1u : 0u;
    throw py::value_error(where() + ": '" + word + "' is neither 'on' nor 'off'");
  }
  if (!PyLong_Check(value.ptr())) {
    throw py::type_error(where() + " must be an integer, not " +
                         std::string(py::str(value.get_type().attr("__name__"))));
  }
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  std::string error;
  if (overflow != 0 || number < 0) {
    throw py::value_error(where() + ": " + std::string(py::str(value)) + " is out of range for " +
                          std::string(field.help) + ": " + host::RangeText(field));
  }
  if (!host::CheckField(field, static_cast<std::uint64_t>(number), &error))
    throw py::value_error(where() + ": " + error);
  return static_cast<std::uint32_t>(number);
}

// A result key, made once (and never freed, so that nothing is released
// after the interpreter has ended).
const py::str& Key(const char* text) { return *new py::str(text); }

py::object Decode(const host::CommandRow& row, const std::uint32_t* words, std::uint64_t sinkBytes) {
  static const py::str& kStatus = Key("status");
  static const py::str& kBusy = Key("busy");
  static const py::str& kBlock = Key("block");
  static const py::str& kAddress = Key("address");
  static const py::str& kData = Key("data");
  static const py::str& kAvailable = Key("available");
  static const py::str& kAttribute = Key("attribute");
  static const py::str& kBytes = Key("bytes");
  static const py::str& kSinkBytes = Key("sinkBytes");
  py::dict result;
  switch (row.answer) {
    case host::Answer::Done:
    case host::Answer::SetWord:
    case host::Answer::SetSwitch:
    case host::Answer::SetChip:
    case host::Answer::SetBank: return py::none();
    case host::Answer::Lead:
    case host::Answer::Word16:
    case host::Answer::Switch: result[py::str(std::string(row.words))] = words[0]; break;
    case host::Answer::LeadFields:
      for (std::size_t i = 0; i < std::size(host::fields::kLeadFieldsIn); ++i) {
        result[py::str(std::string(host::fields::kLeadFieldsIn[i].key))] = words[i];
      }
      break;
    case host::Answer::Status:
      result[kStatus] = words[0];
      result[kBusy] = (words[0] & emu::kStatusBusyBit) != 0;
      break;
    case host::Answer::Block: result[kBlock] = static_cast<std::int32_t>(words[0]); break;
    case host::Answer::ChipRead:
      result[kAddress] = words[1];
      result[kData] = words[2];
      break;
    case host::Answer::Caps:
      result[kAvailable] = words[0];
      result[kAttribute] = words[1];
      break;
    case host::Answer::Written:
      result[kBytes] = words[0];
      result[kSinkBytes] = sinkBytes;
      break;
  }
  return result;
}

// ContiguousBytes: the bytes of a Python buffer, held while the command
// runs; only a C-contiguous buffer is taken, so that the bytes sent are
// the object's bytes in order.
struct ContiguousBytes {
  Py_buffer view{};
  bool held = false;
  ContiguousBytes() = default;
  ContiguousBytes(const ContiguousBytes&) = delete;
  ContiguousBytes& operator=(const ContiguousBytes&) = delete;
  ~ContiguousBytes() {
    if (held) PyBuffer_Release(&view);
  }
  bool Take(const py::handle& object) {
    if (PyObject_GetBuffer(object.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0) {
      PyErr_Clear();
      return false;
    }
    held = true;
    return true;
  }
};

// Run: the command of row `index` with `values` in its fields' order.
py::object Run(PyModule& self, std::size_t index, const py::tuple& values) {
  const host::CommandRow& row = host::kCatalogue[index];
  PyModule::Hold use = self.Use();
  dacout::Session& session = use.session;
  std::array<std::uint32_t, host::kMaxBlockWords> words{};
  DataWrite write{};
  ContiguousBytes data;
  void* args = nullptr;
  if (row.shape == host::Shape::Words) {
    for (std::size_t i = 0; i < row.fields.size(); ++i) words[i] = FieldValue(row, row.fields[i], values[i]);
    args = words.data();
  } else if (row.shape == host::Shape::Data) {
    if (!data.Take(values[0])) {
      throw py::type_error(
          MethodName(row) + ": " + std::string(row.fields[0].key) +
          " must be a contiguous bytes-like object (bytes, bytearray, a contiguous array), not " +
          std::string(py::str(values[0].get_type().attr("__name__"))));
    }
    const auto size = static_cast<std::uint64_t>(data.view.len);
    if (size == 0 || size > 0xFFFFFFFFu) {
      throw py::value_error(MethodName(row) + ": " + std::string(row.fields[0].key) +
                            ": 1 byte to 4 GiB, not " + std::to_string(size));
    }
    write.data = data.view.buf;
    write.size = static_cast<std::uint32_t>(size);
    args = &write;
  }
  // The availability query and DACCMD_GET_BLOCK tell what the service
  // found; every other command is refused, as dacout refuses it, when it
  // found no blocks.
  const bool describes = row.code == SVC_CMD_GETCAPS || row.code == DACCMD_GET_BLOCK;
  if (!describes) {
    if (const dacout::Outcome service = session.EnsureService(); !service) {
      RaiseUnavailable(MethodName(row) + ": " +
                       (service.message.empty() ? TakeErrors(self) : service.message));
    }
  }
  emu::Board& board = *self.board->board;
  const bool marking = self.board->keepTrace;
  std::int32_t status = SIDE_OK;
  // What this process's block writes delivered, before and after (on a
  // shared board, other processes' writes do not count), and what the
  // sink has received in all, as dacout's `write` tells them.
  std::uint64_t before = 0;
  std::uint64_t after = 0;
  std::uint64_t inAll = 0;
  std::string reported;
  {
    py::gil_scoped_release released;
    DriverCall call(&board);
    if (marking) board.Mark(Markers()[index]);
    if (row.shape == host::Shape::Data) before = board.SampleBytesDeliveredHere();
    status = session.Dac().Command(row.code, args);
    if (row.shape == host::Shape::Data) {
      after = board.SampleBytesDeliveredHere();
      inAll = board.SampleBytesDelivered();
    }
    reported = call.Report();
  }
  if (status < 0 || SIDE_SEVERITY(status) == 1) CheckStatus(status, MethodName(row), reported);
  if (row.shape == host::Shape::Data) {
    // The driver answers SIDE_OK whatever the board did with the block
    // write; what reached the sample sink tells whether it was accepted.
    if (after - before < write.size) {
      throw std::runtime_error(MethodName(row) + ": the board did not accept the block write: it received " +
                               std::to_string(after - before) + " of " + std::to_string(write.size) +
                               " bytes");
    }
    words[0] = write.size;
  }
  return Decode(row, words.data(), inAll);
}

py::dict RowInfo(std::size_t index) {
  const host::CommandRow& row = host::kCatalogue[index];
  py::dict info;
  info["index"] = index;
  info["method"] = MethodName(row);
  info["code"] = row.code;
  info["name"] = std::string(row.name);
  info["words"] = std::string(row.words);
  info["readOnly"] = row.readOnly;
  info["help"] = std::string(row.help);
  info["doc"] = Docstring(row);
  info["data"] = row.shape == host::Shape::Data;
  info["answers"] = row.answer != host::Answer::Done && row.answer != host::Answer::SetWord &&
                    row.answer != host::Answer::SetSwitch && row.answer != host::Answer::SetChip &&
                    row.answer != host::Answer::SetBank;
  py::list fields;
  for (const host::CommandField& field : row.fields) {
    py::dict entry;
    entry["key"] = std::string(field.key);
    entry["help"] = host::FieldHelp(field);
    entry["range"] = host::RangeText(field);
    py::list ranges;
    for (int i = 0; i < field.rangeCount; ++i)
      ranges.append(py::make_tuple(field.ranges[i].low, field.ranges[i].high));
    entry["ranges"] = ranges;
    entry["required"] = field.option.empty();
    entry["default"] = field.option.empty() ? py::object(py::none()) : py::object(py::int_(field.fallback));
    entry["bytes"] = field.kind == host::FieldKind::Bytes;
    fields.append(entry);
  }
  info["fields"] = fields;
  return info;
}

}  // namespace

void AddCommands(py::module_& module, py::class_<PyModule>& cls) {
  cls.def("_command", &Run, py::arg("index"), py::arg("values"),
          "Sends the command of catalogue row `index` with the field values `values` (the methods call it).");
  py::list rows;
  for (std::size_t index = 0; index < std::size(host::kCatalogue); ++index) {
    const host::CommandRow& row = host::kCatalogue[index];
    rows.append(RowInfo(index));
    if (!row.fields.empty()) continue;  // a method with named parameters, made below
    // A command without fields is bound directly: nothing to check.
    cls.def(
        MethodName(row).c_str(), [index](PyModule& self) { return Run(self, index, py::tuple()); },
        Docstring(row).c_str());
  }
  module.attr("commands") = py::tuple(rows);
  // The methods with fields are Python functions with the fields as their
  // parameters, so that help() and inspect show them.
  py::dict scope;
  scope["Module"] = cls;
  scope["rows"] = rows;
  py::exec(R"(
def _method(row):
    positional = [f["key"] for f in row["fields"] if f["required"]]
    options = [f for f in row["fields"] if not f["required"]]
    params = ["self"] + positional
    if options:
        params.append("*")
        params += ["%s=%d" % (f["key"], f["default"]) for f in options]
    values = ", ".join(f["key"] for f in row["fields"])
    source = "def %s(%s):\n    return self._command(%d, (%s,))\n" % (
        row["method"], ", ".join(params), row["index"], values)
    names = {}
    exec(source, names)
    function = names[row["method"]]
    function.__doc__ = row["doc"]
    function.__qualname__ = "Module." + row["method"]
    function.__module__ = "mdacout"
    return function

for row in rows:
    if row["fields"]:
        setattr(Module, row["method"], _method(row))
)",
           scope);
}

}  // namespace mdacout_py
