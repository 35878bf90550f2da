// Module.play: samples from Python through the tool's one player
// (tools/player.h), which `dacout play` and the panel run as well.
#include <optional>
#include <span>

#include <pybind11/stl.h>

#include "python/driver_hooks.h"
#include "python/errors.h"
#include "python/module_binding.h"
#include "python/sample_arrays.h"
#include "tools/options.h"
#include "tools/player.h"
#include "tools/progress.h"

namespace py = pybind11;

namespace mdacout_py {
namespace {

// The packed words, handed to the player in place.
class PackedSource : public dacout::PlaySource {
 public:
  // Keeps a reference only, so the PackedSamples must outlive this source.
  explicit PackedSource(const PackedSamples& samples) : samples_(samples) {}
  // Hands out the next piece without copying. at_ never passes size, so the subtraction cannot
  // wrap: 10 bytes asked for 4 at a time give 4, 4, 2 and then empty spans.
  dacout::Expected<std::span<const std::uint8_t>> Next(std::uint64_t most) override {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(most, samples_.size - at_));
    const std::span<const std::uint8_t> piece(samples_.data + at_, size);
    at_ += size;
    return piece;
  }
  std::uint64_t Total() const override { return samples_.size; }

 private:
  const PackedSamples& samples_;
  std::uint64_t at_ = 0;
};

// Everything that needs Python objects or can refuse the call (chunk, samples, service) is done
// first with the GIL held; only the writes run without it.
py::object Play(PyModule& self, const py::object& samples, std::optional<std::uint64_t> chunk, bool progress,
                std::optional<double> scale) {
  // Held until the function returns, so a Close from another thread waits for the playing to end
  // before it destroys the session.
  PyModule::Hold use = self.Use();
  dacout::Session& session = use.session;
  if (chunk) {
    if (const dacout::Outcome checked = dacout::CheckChunk(*chunk); !checked) {
      throw py::value_error("chunk " + std::to_string(*chunk) + ": " + checked.message);
    }
  }
  const emu::BoardConfig& config = session.Board().Config();
  // The whole array is checked and packed before the first write. packed may point into the
  // array's own memory, so it has to stay in scope while the player reads from source.
  const PackedSamples packed = PackSampleArray(samples, config.fifoWidthBits, scale);
  if (packed.size == 0) throw py::value_error("no samples to play");
  if (const dacout::Outcome service = session.EnsureService(); !service) {
    RaiseUnavailable("play: " + (service.message.empty() ? TakeErrors(self) : service.message));
  }
  PackedSource source(packed);
  dacout::Entry entry;
  dacout::PlayOutcome outcome;
  std::string reported;
  {
    py::gil_scoped_release released;
    // Declared inside the block so that the driver's messages are collected during the writes;
    // Report() must be read before the block ends and call is gone.
    DriverCall call(&session.Board());
    // Declared before hooks, whose callback captures it by reference.
    dacout::ProgressBar bar("play", packed.size, progress);
    dacout::PlayHooks hooks;
    if (progress) hooks.wrote = [&bar](std::uint64_t sent, std::uint32_t) { bar.Update(sent); };
    // A chunk of 0 stands for "none given" and leaves the choice of step to ChunkStep.
    outcome = dacout::PlayChunks(session, source, dacout::ChunkStep(config, chunk.value_or(0)), hooks, entry);
    reported = call.Report();
  }
  // The status comes first, so a driver failure raises its own class with the driver's report. A
  // warning status returns from here, and the outcome is still checked below.
  if (entry.status) CheckStatus(*entry.status, "play", reported);
  if (!outcome.ended) {
    throw std::runtime_error("play: " + outcome.ended.message + " (" + dacout::PlaySummary(outcome) + ")");
  }
  dacout::Json result = dacout::PlayResult("array", outcome, session.Board());
  // Counts samples, not bytes: 100 samples on a 16-bit board are 200 bytes.
  result["samples"] = packed.count;
  return py::module_::import("json").attr("loads")(result.dump());
}

}  // namespace

void AddPlay(py::class_<PyModule>& cls) {
  cls.def("play", &Play, py::arg("samples"), py::arg("chunk") = py::none(), py::arg("progress") = false,
          py::arg("scale") = py::none(),
          R"(Plays `samples` to the converter in block writes of DACCMD_WRITE_DATA.

samples: a one-dimensional numpy array or sequence of integers (each must
fit the board's signed FIFO word), or of floats in [-1, 1], multiplied by
`scale` (default: the word's full scale, 2**(bits-1) - 1) and rounded.
chunk: bytes per block write (default: the FIFO's size).
progress: draw dacout's progress bar on a terminal.
Answers what `dacout --json play` answers (bytes, sent, writes, chunk,
delivered, sinkBytes, sinkKept) and the number of samples; a sample that
does not fit raises ValueError naming its index before anything is sent.)");
}

}  // namespace mdacout_py
