/*
 * Packs request marks into 64-bit log words and back, and judges a stream of marks for
 * interleaving. A log reader decodes a word with the lap it expects and hands the marks to Feed in
 * log order. Feed compares a mark only with the one before it, so leaving out or reordering a mark
 * changes the verdict.
 */
#include "sequence_check.h"

#include <cstdio>

namespace stress {
namespace {

constexpr std::uint64_t kValidBit = 1ull << 63;
constexpr int kLapShift = 52;
// Eleven bits, 52 to 62, just below the valid bit; laps 2048 apart carry the same stamp.
constexpr std::uint64_t kLapMask = 0x7FF;
constexpr int kInstanceShift = 36;
constexpr int kThreadShift = 32;
constexpr int kCommandShift = 8;
constexpr std::size_t kMaxReports = 10;

bool SameCommand(const RequestMark& a, const RequestMark& b) {
  return a.instance == b.instance && a.thread == b.thread && a.command == b.command;
}

std::string Name(const RequestMark& mark) {
  char text[64];
  std::snprintf(text, sizeof text, "w%u.t%u.c%u#%u", mark.instance, mark.thread, mark.command, mark.request);
  return text;
}

}  // namespace

std::uint64_t EncodeMark(const RequestMark& mark, std::uint64_t lap) {
  // Fields are masked to their width, so an oversized value wraps instead of spilling into its
  // neighbour: instance 0x10001 is stored as 1.
  return kValidBit | ((lap & kLapMask) << kLapShift) |
         (static_cast<std::uint64_t>(mark.instance & 0xFFFFu) << kInstanceShift) |
         (static_cast<std::uint64_t>(mark.thread & 0xFu) << kThreadShift) |
         (static_cast<std::uint64_t>(mark.command & 0xFFFFFFu) << kCommandShift) |
         static_cast<std::uint64_t>(mark.request & 0xFFu);
}

bool DecodeMark(std::uint64_t word, std::uint64_t lap, RequestMark* mark) {
  // On failure `mark` stays untouched. Lap 0 needs the valid bit, since an all-zero word would
  // match its stamp.
  if ((word & kValidBit) == 0 || ((word >> kLapShift) & kLapMask) != (lap & kLapMask)) {
    return false;
  }
  mark->instance = static_cast<std::uint32_t>((word >> kInstanceShift) & 0xFFFFu);
  mark->thread = static_cast<std::uint32_t>((word >> kThreadShift) & 0xFu);
  mark->command = static_cast<std::uint32_t>((word >> kCommandShift) & 0xFFFFFFu);
  mark->request = static_cast<std::uint32_t>(word & 0xFFu);
  return true;
}

void SequenceCheck::Feed(const RequestMark& mark) {
  ++requests_;
  if (havePrevious_) {
    if (SameCommand(mark, previous_)) {
      // The number wraps at eight bits: after 255 comes (255 + 1) & 0xFF = 0.
      if (mark.request != ((previous_.request + 1) & 0xFFu)) {
        Report("request " + Name(mark) + " follows " + Name(previous_) + " out of order");
      }
    } else if (mark.request != 0) {
      Report("request " + Name(mark) + " continues its command after " + Name(previous_) +
             " of another command: the sequences interleaved");
    }
  } else if (mark.request != 0) {
    // The log's first mark: a command never starts in the middle.
    Report("the first request " + Name(mark) + " is not the beginning of a command");
  }
  // Replaced even after a violation, so A0 B0 A1 A2 counts once, at A1, and A2 then continues A1.
  previous_ = mark;
  havePrevious_ = true;
}

void SequenceCheck::Report(const std::string& line) {
  ++violations_;
  if (reports_.size() < kMaxReports) reports_.push_back(line);
}

}  // namespace stress
