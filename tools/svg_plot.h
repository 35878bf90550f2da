// tools/svg_plot.h - a picture of the words that reached the emulated
// converter: signed values against their index, as an SVG file that any
// browser shows.
#ifndef TOOLS_SVG_PLOT_H
#define TOOLS_SVG_PLOT_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/outcome.h"

namespace dacout {

// SvgPlot: the SVG text. Up to kPlotColumns words are drawn as one line
// through every value; more are drawn per column as the span from the
// smallest to the largest value falling into it, so that no peak is lost.
//
// The value axis spans the full scale of the FIFO word (fullScaleBits), or
// the samples' own span when it is 0; both axes carry round ticks with grid
// lines, and the index axis becomes a time axis when a rate is given. A
// single word is drawn as a point. The caption says what the picture leaves
// out (the samples the board did not keep).
inline constexpr std::size_t kPlotColumns = 1600;
struct PlotData {
  std::vector<std::int64_t> words;
  std::string title;
  std::uint32_t fullScaleBits = 0;
  double rate = 0;  // samples per second; 0: the word index
  std::string caption;
};
std::string SvgPlot(const PlotData& drawing);

// Whether a plot can be written to `path` later: a name that is not empty,
// not a folder, in a folder that exists. Else (Input) "path: reason", so
// that a bad --plot stops the run before anything is played.
Outcome CheckPlotPath(const std::string& path);

// WriteSvgPlot: SvgPlot into the file at `path`, or (Input) why not.
Outcome WriteSvgPlot(const std::string& path, const PlotData& drawing);

}  // namespace dacout

#endif  // TOOLS_SVG_PLOT_H
