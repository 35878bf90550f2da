// tools/progress.h - a progress bar on the terminal for long transfers.
// Drawn only when standard error is a terminal, so that logs and pipes
// stay clean.
#ifndef TOOLS_PROGRESS_H
#define TOOLS_PROGRESS_H

#include <cstdint>
#include <string>

namespace dacout {

class ProgressBar {
 public:
  // `enabled` false draws nothing (for --json); else the bar is drawn when
  // standard error is a terminal.
  ProgressBar(const std::string& label, std::uint64_t total, bool enabled);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(std::uint64_t done);
  // ShowTime: also print the signal's time so far, `bytesPerSecond` being
  // the rate the user gave times the sample size (the board has no clock).
  void ShowTime(double bytesPerSecond) { bytesPerSecond_ = bytesPerSecond; }
  // Finish: ends the bar's line (also done by the destructor).
  void Finish();

 private:
  std::string label_;
  std::uint64_t total_;
  bool active_;
  int lastPercent_ = -1;
  double bytesPerSecond_ = 0;
};

}  // namespace dacout

#endif  // TOOLS_PROGRESS_H
