// tools/player.h - streaming samples to the converter: the chunks of
// DACCMD_WRITE_DATA, their one bound, the write loop and the line that sums
// it up. `play` (on the command line, in a script or the shell) and the
// panel's player both run it.
//
//   MemorySource source(bytes);
//   PlayHooks hooks;                       // a lock, progress, a stop
//   PlayOutcome outcome = PlayChunks(session, source, ChunkStep(config, 0), hooks, entry);
//   entry.lines.push_back(PlaySummary(outcome));
#ifndef TOOLS_PLAYER_H
#define TOOLS_PLAYER_H

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "emu/board.h"
#include "host/input_file.h"
#include "tools/outcome.h"
#include "tools/report.h"
#include "tools/session.h"

namespace dacout {

// The largest block write: a chunk is held in memory while it is sent, so
// it is bounded like a data file.
std::uint64_t MaxChunk();
// CheckChunk: whether `bytes` may be one block write; else (Usage)
// "out of range 1..67108864 bytes".
Outcome CheckChunk(std::uint64_t bytes);
// ChunkStep: the bytes per block write: `chunk` when given (not 0), else
// the board's FIFO (512 bytes when it has none), never above MaxChunk().
std::uint64_t ChunkStep(const emu::BoardConfig& config, std::uint64_t chunk);

// PlaySource: the bytes to play, piece by piece.
class PlaySource {
 public:
  virtual ~PlaySource() = default;
  // Next: up to `most` bytes, none at the end; or (Input) why the input
  // cannot be read. The bytes stay valid until the next call.
  virtual Expected<std::span<const std::uint8_t>> Next(std::uint64_t most) = 0;
  // The bytes in all, 0 when unknown (standard input).
  virtual std::uint64_t Total() const = 0;
};

// MemorySource: bytes held whole.
class MemorySource : public PlaySource {
 public:
  explicit MemorySource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  Expected<std::span<const std::uint8_t>> Next(std::uint64_t most) override;
  std::uint64_t Total() const override { return bytes_.size(); }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::uint64_t at_ = 0;
};

// FileSource: a raw sample file read as it is sent, `repeats` times, so
// that a large file is never held in memory.
class FileSource : public PlaySource {
 public:
  FileSource(std::string path, std::uint32_t repeats) : path_(std::move(path)), repeats_(repeats) {}
  Outcome Open();
  Expected<std::span<const std::uint8_t>> Next(std::uint64_t most) override;
  std::uint64_t Total() const override;

 private:
  std::string path_;
  std::uint32_t repeats_;
  std::uint32_t pass_ = 1;
  host::InputFile input_;
  std::vector<std::uint8_t> buffer_;
};

struct PlayHooks {
  std::mutex* lock = nullptr;                                           // held around each block write
  std::function<bool()> stop;                                           // asked before each block write
  std::function<void(std::uint64_t sent, std::uint32_t writes)> wrote;  // after each, under the lock
};

struct PlayOutcome {
  std::uint64_t total = 0;  // the bytes to play (what was sent, when unknown before)
  std::uint64_t sent = 0;   // the bytes the board accepted
  std::uint32_t writes = 0;
  std::uint64_t step = 0;
  std::uint64_t delivered = 0;  // what reached the converter during the play
  // How the play ended: Ok when the source ended, else why it stopped
  // early; for a write that failed, what the driver reported of it (Ok
  // when it said nothing: the entry's status speaks).
  Outcome ended;
  bool writeFailed = false;  // a write failed (the entry holds its status)
};

// PlayChunks: sends `source` in block writes of `step` bytes until it ends,
// a write fails (entry's status), the board takes less than a write
// carried, `hooks.stop` says so or the run is interrupted. The entry gets
// the code and the last status; the outcome how the play ended.
PlayOutcome PlayChunks(Session& session, PlaySource& source, std::uint64_t step, const PlayHooks& hooks,
                       Entry& entry);
// PlaySummary: "played S of T bytes in W writes of up to C; the converter
// received D".
std::string PlaySummary(const PlayOutcome& outcome);
// PlayResult: the outcome as the result values of `file`.
Json PlayResult(const std::string& file, const PlayOutcome& outcome, const emu::Board& board);

}  // namespace dacout

#endif  // TOOLS_PLAYER_H
