/*
 * Exposes an emulated board to Python as the class Board, whose construction, trace, samples and
 * registers all go through one PyBoard. MakeBoard merges a board file, extra faults and a shared
 * name into one description, then opens or builds the board from it and sets up its trace. The
 * readers below turn the board's state into Python objects at the moment they are called, so what
 * they return does not follow later changes. AddBoard ties these functions to the class, and bad
 * arguments surface as ValueError, failures on a shared board as OSError.
 */
#include "python/board_binding.h"

#include <cstring>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "emu/process_id.h"
#include "emu/shared_board.h"
#include "host/input_file.h"
#include "tools/samples.h"

namespace py = pybind11;

namespace mdacout_py {
namespace {

// What dacout keeps of a trace for one command; the binding keeps as much
// between two clear_trace() calls, the oldest dropped first.
constexpr std::size_t kTraceLimit = 100000;

// The description is filled in a fixed order: file, then faults, then shared name. No board exists
// until it is complete, so a bad file or fault raises without having created a shared board.
std::unique_ptr<PyBoard> MakeBoard(const std::optional<std::string>& shared,
                                   const std::optional<std::string>& boardFile,
                                   const std::optional<std::vector<std::string>>& faults) {
  auto made = std::make_unique<PyBoard>();
  emu::BoardDescription& description = made->description;
  std::string error;
  if (boardFile) {
    std::string text;
    // The parse runs only if the read succeeded, and whichever step failed has left its reason in
    // `error`.
    if (!host::ReadInputFile(*boardFile, host::InputKind::BoardFile, &text, &error) ||
        !emu::ParseBoardDescription(text, *boardFile, &description, &error)) {
      throw py::value_error(error);
    }
  }
  // None counts as an empty list. These faults are appended behind those already in the
  // description, so both sets are added to the board at the end.
  for (const std::string& text : faults.value_or(std::vector<std::string>{})) {
    emu::Fault fault;
    if (!emu::ParseFault(text, &fault, &error)) throw py::value_error("fault '" + text + "': " + error);
    description.faults.push_back(fault);
  }
  // An argument replaces the name the description holds by now. The test below therefore asks the
  // description through Shared(), not the argument.
  if (shared) description.sharedName = *shared;
  if (made->Shared()) {
    // Checked before Open, so that a malformed name is a ValueError while a failure to open stays
    // an OSError.
    if (!emu::SharedBoard::ValidName(description.sharedName)) {
      throw py::value_error("bad shared board name '" + description.sharedName +
                            "' (1 to 64 letters, digits, '_' or '-')");
    }
    std::unique_ptr<emu::SharedBoard> board =
        emu::SharedBoard::Open(description.sharedName, description.config, &error);
    if (board == nullptr) {
      // The exception is set through the C API, and error_already_set then carries it through the
      // C++ frames to Python.
      PyErr_SetString(PyExc_OSError, error.c_str());
      throw py::error_already_set();
    }
    // Has to be read before the move, which leaves `board` empty. The private branch keeps the
    // default, true.
    made->created = board->Created();
    made->board = std::move(board);
  } else {
    made->board = std::make_unique<emu::Board>(description.config);
  }
  // Kept as `dacout --trace` keeps it: identical requests in a row are one
  // entry with a count.
  made->board->KeepTrace(true);
  made->board->CollapseRepeats(true);
  made->board->SetTraceLimit(kTraceLimit);
  // Presets belong to the process that made the board: applying them when joining an existing one
  // would write over state others are already using. Faults are added in either case.
  if (made->created) emu::ApplyPresets(*made->board, description.presets);
  for (const emu::Fault& fault : description.faults) made->board->AddFault(fault);
  return made;
}

const char* KindName(emu::TraceEntry::Kind kind) {
  switch (kind) {
    case emu::TraceEntry::Kind::Pause: return "pause";
    case emu::TraceEntry::Kind::Marker: return "marker";
    case emu::TraceEntry::Kind::Request: break;
  }
  // Request leaves the switch to end up here, so the function also returns a name for a value
  // outside the three cases.
  return "request";
}

// The numpy type of a signed word of `bits`, as dacout decodes the sink.
py::dtype WordType(std::uint32_t bits) {
  switch (bits) {
    case 8: return py::dtype::of<std::int8_t>();
    case 16: return py::dtype::of<std::int16_t>();
    case 32: return py::dtype::of<std::int32_t>();
    // Stands for 64 bits. Samples refuses unsupported widths before it calls this, so other widths
    // must not be passed in.
    default: return py::dtype::of<std::int64_t>();
  }
}

py::array Samples(const PyBoard& self) {
  const std::uint32_t bits = self.board->Config().fifoWidthBits;
  if (!dacout::WordWidthSupported(bits)) {
    throw py::value_error("the board's FIFO words have " + std::to_string(bits) +
                          " bits: samples are shown for 8, 16, 32 or 64");
  }
  // The board's copy of the sink is the one copy: the array takes it over.
  auto bytes = std::make_unique<std::vector<std::uint8_t>>(self.board->Samples());
  const std::size_t wordBytes = bits / 8;
  // With 16-bit words, 7 bytes make 7 / 2 = 3 words, and the seventh byte is not shown.
  const auto count = static_cast<py::ssize_t>(bytes->size() / wordBytes);  // a partial word is left out
  std::uint8_t* data = bytes->data();
  // From here the capsule owns the vector and deletes it when the last array or view using it is
  // gone. `data` was fetched earlier because `bytes` is null after release().
  py::capsule owner(bytes.release(),
                    [](void* held) { delete static_cast<std::vector<std::uint8_t>*>(held); });
  // Passing `owner` as the base makes numpy use the memory in place; without a base, pybind11
  // would copy it.
  return py::array(WordType(bits), {count}, {static_cast<py::ssize_t>(wordBytes)}, data, owner);
}

py::object TraceRecords(const PyBoard& self) {
  // Made once and never freed: it must not be released after the
  // interpreter has ended.
  static const py::object& record = *new py::object([] {
    py::object type =
        py::module_::import("collections")
            .attr("namedtuple")("TraceRecord",
                                py::make_tuple("kind", "op", "block", "register", "value", "size", "result",
                                               "repeat", "note", "text", "milliseconds", "process"));
    // namedtuple takes the module name from the calling Python frame, which is not this module
    // when the call comes from C++.
    type.attr("__module__") = "mdacout";
    return type;
  }());
  // The board's trace is this process's own (on a shared board as well).
  const std::uint32_t process = emu::ProcessId();
  py::list list;
  for (const emu::TraceEntry& entry : self.board->Trace()) {
    // Pauses and markers have None in the six columns from op to result. A request fills either
    // value or size: size for REG_WRITE_BLOCK, value for other operations.
    const bool request = entry.kind == emu::TraceEntry::Kind::Request;
    list.append(
        record(KindName(entry.kind), request ? py::object(py::str(emu::OperationName(entry.op))) : py::none(),
               request ? py::object(py::int_(entry.block)) : py::none(),
               request ? py::object(py::int_(entry.reg)) : py::none(),
               request && entry.op != REG_WRITE_BLOCK ? py::object(py::int_(entry.value)) : py::none(),
               request && entry.op == REG_WRITE_BLOCK ? py::object(py::int_(entry.size)) : py::none(),
               request ? py::object(py::int_(entry.result)) : py::none(), entry.repeat, entry.note,
               entry.text, entry.milliseconds, process));
  }
  return list;
}

std::string TraceText(const PyBoard& self) {
  std::string text;
  for (const emu::TraceEntry& entry : self.board->Trace()) text += emu::FormatEntryWithNote(entry) + "\n";
  return text;
}

py::dict Registers(const PyBoard& self, std::int32_t block) {
  // The parameter is signed so that -1 gets this message; an unsigned one would fail in pybind11's
  // argument conversion with a TypeError.
  if (block < 0 || block >= REG_BLOCK_COUNT) {
    throw py::value_error("block " + std::to_string(block) + " is not one of the board's blocks 0.." +
                          std::to_string(REG_BLOCK_COUNT - 1));
  }
  py::array_t<std::uint32_t> indirect(emu::kIndirectCount);
  py::array_t<std::uint32_t> direct(emu::kDirectCount);
  // Unchecked access skips numpy's bounds checks, so the loops must run to the same constants the
  // arrays were sized with.
  auto in = indirect.mutable_unchecked<1>();
  auto out = direct.mutable_unchecked<1>();
  for (std::uint32_t reg = 0; reg < emu::kIndirectCount; ++reg) in(reg) = self.board->Indirect(block, reg);
  for (std::uint32_t reg = 0; reg < emu::kDirectCount; ++reg) out(reg) = self.board->Direct(block, reg);
  py::dict registers;
  registers["indirect"] = indirect;
  registers["direct"] = direct;
  return registers;
}

py::dict Config(const PyBoard& self) {
  // The settings are read back from the board itself, while the name and `created` come from what
  // PyBoard recorded at construction.
  const emu::BoardConfig& config = self.board->Config();
  py::dict dict;
  dict["board"] = self.Shared() ? self.description.sharedName : std::string("private");
  dict["shared"] = self.Shared();
  dict["created"] = self.created;
  dict["mainBlock"] = config.mainBlock;
  dict["dacBlock"] = config.dacBlock;
  dict["fifoDepth"] = config.fifoDepth;
  dict["fifoWidth"] = config.fifoWidthBits;
  dict["pid"] = config.pid;
  dict["busyPolls"] = config.busyPolls;
  dict["sampleBound"] = config.sampleBound;
  py::list faults;
  for (const emu::Fault& fault : self.board->Faults()) faults.append(emu::FormatFault(fault));
  dict["faults"] = faults;
  return dict;
}

}  // namespace

void AddBoard(py::module_& module) {
  py::class_<PyBoard>(module, "Board", R"(An emulated carrier board, the base module the driver runs on.

Board() is a private board of this process; Board(shared="bench1") opens
the named shared board (creating it when it does not exist), the one that
`dacout --board-shared bench1` drives as well. board_file is a board
description as `dacout --board` reads it; faults are more faults in its
syntax ("read 3 0x100 fail 0xC00E0005").)")
      .def(py::init(&MakeBoard), py::arg("shared") = py::none(), py::arg("board_file") = py::none(),
           py::arg("faults") = py::none())
      .def_property_readonly("config", &Config,
                             "The board's blocks, FIFO geometry, pid, busy polls and faults.")
      .def_property_readonly("shared", &PyBoard::Shared)
      .def_property_readonly(
          "created", [](const PyBoard& self) { return self.created; },
          "Whether this process made the board (always true for a private board).")
      .def_property_readonly("samples", &Samples,
                             "What the sample sink received (and kept), as a numpy array of signed words of "
                             "the FIFO's width.")
      .def(
          "clear_samples", [](PyBoard& self) { self.board->ClearSamples(); },
          "Empties the sample sink (on a shared board, for every process).")
      .def_property_readonly(
          "sample_bytes", [](const PyBoard& self) { return self.board->SampleBytesDelivered(); },
          "Every byte the sink received, kept or not.")
      .def_property_readonly(
          "trace", &TraceRecords,
          "This process's requests, pauses and markers since the last clear_trace(), as "
          "TraceRecord(kind, op, block, register, value, size, result, repeat, note, text, "
          "milliseconds, process).")
      .def("trace_text", &TraceText, "The trace as `dacout --trace` prints it, one line per entry.")
      .def("clear_trace", [](PyBoard& self) { self.board->ClearTrace(); })
      .def_property(
          "keep_trace", [](const PyBoard& self) { return self.keepTrace; },
          [](PyBoard& self, bool keep) {
            // The flag and the board's setting must change together: the getter reads the flag,
            // and the command methods consult it to decide whether to put a marker before a
            // command.
            self.keepTrace = keep;
            self.board->KeepTrace(keep);
          },
          "Whether the board records its trace (it does by default).")
      .def(
          "mark", [](PyBoard& self, const std::string& text) { self.board->Mark(text); },
          "Puts a marker line into the trace.")
      .def_property_readonly("name",
                             [](const PyBoard& self) {
                               // The same rule as the "board" entry in Config, so the two need to
                               // be changed together.
                               return self.Shared() ? self.description.sharedName : std::string("private");
                             })
      .def_static(
          "remove",
          [](const std::string& name) {
            std::string error;
            // Works on the name alone and needs no Board object, hence a static method.
            if (!emu::SharedBoard::Remove(name, &error)) {
              PyErr_SetString(PyExc_OSError, error.c_str());
              throw py::error_already_set();
            }
          },
          py::arg("name"),
          "Removes the shared board `name`, so that the next Board(shared=name) creates it afresh "
          "(`dacout board --remove`); OSError when there is none or a live process holds it.")
      .def("registers", &Registers, py::arg("block"),
           "The registers of `block` (0..15) read through the board's back door: "
           "{'indirect': 0x400 words, 'direct': 16 words} as numpy uint32 arrays.");
}

}  // namespace mdacout_py
