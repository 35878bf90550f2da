/*
 * Streams bytes from a source to the board in bounded block writes and accounts for what was sent,
 * accepted and delivered. ChunkStep settles the write size, a PlaySource hands out one piece per
 * call, and PlayChunks loops over the pieces until the source is empty or something stops it. A
 * FileSource must be opened before it is played. The optional lock covers board access but not
 * reading the source or asking for a stop, so other users of the board get a turn between writes.
 */
#include "tools/player.h"

#include <algorithm>

#include "tools/commands.h"
#include "tools/interrupt.h"
#include "tools/options.h"

namespace dacout {

std::uint64_t MaxChunk() { return host::Describe(host::InputKind::Data).maxBytes; }

Outcome CheckChunk(std::uint64_t bytes) {
  if (bytes >= 1 && bytes <= MaxChunk()) return Outcome::Ok();
  return Outcome::Usage("out of range 1.." + std::to_string(MaxChunk()) + " bytes");
}

// With no chunk given, a FIFO 1024 words deep and 16 bits wide gives 1024 * 2 = 2048 bytes. Depth
// is widened to 64 bits before the product so it cannot wrap, and a width below 8 bits divides to
// 0, which falls back to 512.
std::uint64_t ChunkStep(const emu::BoardConfig& config, std::uint64_t chunk) {
  const std::uint64_t fifoBytes = std::uint64_t{config.fifoDepth} * (config.fifoWidthBits / 8);
  const std::uint64_t step = chunk != 0 ? chunk : (fifoBytes != 0 ? fifoBytes : 512);
  return std::min<std::uint64_t>(step, MaxChunk());
}

Expected<std::span<const std::uint8_t>> MemorySource::Next(std::uint64_t most) {
  // The size is capped by what is left, so `at_` never passes the end and later calls return empty
  // pieces.
  const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(most, bytes_.size() - at_));
  const std::span<const std::uint8_t> piece(bytes_.data() + at_, size);
  at_ += size;
  return piece;
}

Outcome FileSource::Open() {
  if (std::string why; !input_.Open(path_, host::InputKind::Samples, &why)) return Outcome::Input(why);
  return Outcome::Ok();
}

std::uint64_t FileSource::Total() const { return input_.IsStandardInput() ? 0 : input_.Size() * repeats_; }

Expected<std::span<const std::uint8_t>> FileSource::Next(std::uint64_t most) {
  // The returned span points into this buffer, which is why the next call invalidates it.
  buffer_.resize(static_cast<std::size_t>(most));
  std::size_t size = 0;
  std::string why;
  if (!input_.Read(buffer_.data(), buffer_.size(), &size, &why)) return Outcome::Input(why);
  // `pass_` starts at 1, so three repeats reopen the file twice. A piece never joins two passes:
  // the end of one may come up short. An empty file gives an empty piece right after its first
  // reopening, which ends the play.
  if (size == 0 && pass_ < repeats_) {  // the next pass reads the file again
    ++pass_;
    input_.Close();
    if (!input_.Open(path_, host::InputKind::Samples, &why) ||
        !input_.Read(buffer_.data(), buffer_.size(), &size, &why)) {
      return Outcome::Input(why);
    }
  }
  return std::span<const std::uint8_t>(buffer_.data(), size);
}

// `step` must be at least 1, as a zero step yields an empty piece and ends the play at once, and
// must fit the 32-bit size passed to WriteChunk; ChunkStep bounds it for that.
PlayOutcome PlayChunks(Session& session, PlaySource& source, std::uint64_t step, const PlayHooks& hooks,
                       Entry& entry) {
  PlayOutcome outcome;
  outcome.step = step;
  outcome.total = source.Total();
  std::uint64_t deliveredBefore = 0;
  {
    // A default unique_lock owns no mutex, so without a hook lock the same code runs unlocked.
    std::unique_lock<std::mutex> hold =
        hooks.lock != nullptr ? std::unique_lock(*hooks.lock) : std::unique_lock<std::mutex>();
    deliveredBefore = session.Board().SampleBytesDeliveredHere();
  }
  entry.code = DACCMD_WRITE_DATA;
  entry.status = SIDE_OK;
  for (;;) {
    if (hooks.stop && hooks.stop()) {
      outcome.ended = Outcome::Failure("stopped after " + std::to_string(outcome.sent) + " bytes");
      break;
    }
    const Expected<std::span<const std::uint8_t>> piece = source.Next(step);
    if (!piece) {
      outcome.ended = piece.Error();
      break;
    }
    const std::uint8_t* data = piece->data();
    const std::size_t size = piece->size();
    if (size == 0) break;
    std::unique_lock<std::mutex> hold =
        hooks.lock != nullptr ? std::unique_lock(*hooks.lock) : std::unique_lock<std::mutex>();
    std::uint64_t accepted = 0;
    entry.status = WriteChunk(session, data, static_cast<std::uint32_t>(size), outcome.sent, &accepted);
    const Outcome reported = DriverReport(session, entry);
    ++outcome.writes;
    const bool failed = !DriverSaidOk(reported, entry);
    // The driver may report success although the board took less. If it accepts 1000 of 4096
    // bytes, `sent` grows by 1000 and the play ends with a failure naming both numbers.
    const bool refused = !failed && accepted < size;
    if (!failed) outcome.sent += std::min<std::uint64_t>(accepted, size);
    // Called for failed writes too, with `sent` unchanged. The lock is held here, so the hook must
    // not take the same mutex.
    if (hooks.wrote) hooks.wrote(outcome.sent, outcome.writes);
    if (failed) {
      outcome.writeFailed = true;
      outcome.ended = reported;
      break;
    }
    if (refused) {
      outcome.ended = Outcome::Failure("write " + std::to_string(outcome.writes) +
                                       " was not accepted by the board: it received " +
                                       std::to_string(accepted) + " of " + std::to_string(size) + " bytes");
      break;
    }
    // Checked after the write is counted, so the message includes its bytes.
    if (Interrupted()) {
      outcome.ended =
          Outcome::Code(InterruptExitCode(), "interrupted after " + std::to_string(outcome.sent) + " bytes");
      break;
    }
  }
  std::unique_lock<std::mutex> hold =
      hooks.lock != nullptr ? std::unique_lock(*hooks.lock) : std::unique_lock<std::mutex>();
  // A source of unknown length reported 0, so its total becomes what was sent.
  outcome.total = std::max(outcome.total, outcome.sent);
  outcome.delivered = session.Board().SampleBytesDeliveredHere() - deliveredBefore;
  return outcome;
}

std::string PlaySummary(const PlayOutcome& outcome) {
  return "played " + std::to_string(outcome.sent) + " of " + std::to_string(outcome.total) + " bytes in " +
         std::to_string(outcome.writes) + " writes of up to " + std::to_string(outcome.step) +
         "; the converter received " + std::to_string(outcome.delivered);
}

Json PlayResult(const std::string& file, const PlayOutcome& outcome, const emu::Board& board) {
  return {{"file", file},
          {"bytes", outcome.total},
          {"sent", outcome.sent},
          {"writes", outcome.writes},
          {"chunk", outcome.step},
          {"delivered", outcome.delivered},
          {"sinkBytes", board.SampleBytesDelivered()},
          {"sinkKept", board.SampleBytesKept()}};
}

}  // namespace dacout
