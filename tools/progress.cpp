/*
 * Draws a one-line byte counter and bar on standard error, rewriting it in place as Update is
 * called. Whether it draws is settled at construction, and Finish turns it off for good.
 */
#include "tools/progress.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define DACOUT_ISATTY(fd) _isatty(fd)
#define DACOUT_FILENO(file) _fileno(file)
#else
#include <unistd.h>
#define DACOUT_ISATTY(fd) isatty(fd)
#define DACOUT_FILENO(file) fileno(file)
#endif

namespace dacout {
namespace {
constexpr int kBarWidth = 40;
}

ProgressBar::ProgressBar(const std::string& label, std::uint64_t total, bool enabled)
    : label_(label), total_(total), active_(enabled && DACOUT_ISATTY(DACOUT_FILENO(stderr)) != 0) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(std::uint64_t done) {
  if (!active_) return;
  // An empty transfer counts as complete, which also avoids dividing by zero. With 370 of 1000
  // bytes done, percent is 37 and 37 * 40 / 100 = 14 cells are filled.
  const int percent = total_ == 0 ? 100 : static_cast<int>(done * 100 / total_);
  // Redrawing only when the whole percent changes keeps frequent calls cheap.
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  const int filled = percent * kBarWidth / 100;
  char bar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  std::fprintf(stderr, "\r%s [%s] %3d%%  %llu/%llu bytes", label_.c_str(), bar, percent,
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_));
  if (bytesPerSecond_ > 0) {
    std::fprintf(stderr, "  %.3f/%.3f s", static_cast<double>(done) / bytesPerSecond_,
                 static_cast<double>(total_) / bytesPerSecond_);
  }
  std::fflush(stderr);
}

void ProgressBar::Finish() {
  if (!active_) return;
  // The newline is needed only if a bar was drawn.
  if (lastPercent_ >= 0) std::fputc('\n', stderr);
  active_ = false;
}

}  // namespace dacout
