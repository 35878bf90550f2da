#include "tools/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace dacout {
namespace {

// Sizes in SVG user units. The plot area is 330 high (440 - 40 - 70); tick labels, axis text and
// caption share the bottom 70.
constexpr double kWidth = 960;
constexpr double kHeight = 440;
constexpr double kRight = 20;
constexpr double kTop = 40;
constexpr double kBottom = 70;
constexpr double kCharWidth = 7.8;  // of a digit at font size 13, generously

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

// Label: an axis value as text, negative values with a true minus sign.
std::string Label(double value) {
  char text[40];
  // Whole numbers below 1e15 print in full, as %.4g would turn 32768 into 3.277e+04. The sign is
  // added separately, hence fabs.
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", std::fabs(value));
  } else {
    std::snprintf(text, sizeof text, "%.4g", std::fabs(value));
  }
  return (value < 0 ? std::string("\u2212") : std::string()) + text;
}

// LabelWidth: the characters of a label (the minus sign counts as one).
std::size_t LabelWidth(double value) {
  const std::string text = Label(value);
  // The minus sign U+2212 takes three bytes in UTF-8, so two are taken off to count it as one
  // character.
  return text.size() - (value < 0 ? 2 : 0);
}

// Ticks: round values from `low` to `high`, about `wanted` of them.
std::vector<double> Ticks(double low, double high, int wanted) {
  std::vector<double> ticks;
  const double span = high - low;
  // Written as a negation so that a NaN span also ends here, before log10 sees it.
  if (!(span > 0)) return ticks;
  const double rough = span / wanted;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  // Takes the first round step not below the rough one. For 16-bit full scale the span is 65535
  // and rough is 8191.875, so power is 1000 and the factors run up to 10, giving step 10000 and
  // ticks from -30000 to 30000.
  for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    step = factor * power;
    if (step >= rough) break;
  }
  // Repeated addition gathers rounding error: the small tolerance keeps a last tick that lands
  // just above `high`, and a tick that should be zero is stored as exactly 0.0, which SvgPlot
  // compares against.
  for (double tick = std::ceil(low / step) * step; tick <= high + step * 1e-9; tick += step) {
    ticks.push_back(std::fabs(tick) < step * 1e-9 ? 0.0 : tick);
  }
  return ticks;
}

}  // namespace

std::string SvgPlot(const PlotData& drawing) {
  const std::vector<std::int64_t>& words = drawing.words;
  double low = 0;
  double high = 0;
  if (drawing.fullScaleBits > 0 && drawing.fullScaleBits <= 64) {
    high = std::ldexp(1.0, static_cast<int>(drawing.fullScaleBits) - 1) - 1;
    low = -high - 1;
  } else if (!words.empty()) {
    const auto [minimum, maximum] = std::minmax_element(words.begin(), words.end());
    low = static_cast<double>(*minimum);
    high = static_cast<double>(*maximum);
  }
  if (low == high) {
    low -= 1;
    high += 1;
  }
  const std::vector<double> yTicks = Ticks(low, high, 8);
  std::size_t widest = std::max(LabelWidth(low), LabelWidth(high));
  for (double tick : yTicks) widest = std::max(widest, LabelWidth(tick));
  // The left margin fits the widest label, its minus sign included.
  const double left = 16 + kCharWidth * static_cast<double>(widest);
  const double plotWidth = kWidth - left - kRight;
  const double plotHeight = kHeight - kTop - kBottom;
  const double span = high - low;
  auto y = [&](double value) { return kTop + plotHeight - (value - low) / span * plotHeight; };
  const std::size_t count = words.size();
  const double lastIndex = count > 1 ? static_cast<double>(count - 1) : 1.0;
  auto x = [&](double index) { return left + (count > 1 ? index / lastIndex * plotWidth : plotWidth / 2); };

  std::string svg;
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kWidth) + "\" height=\"" +
         Number(kHeight) + "\" viewBox=\"0 0 " + Number(kWidth) + " " + Number(kHeight) +
         "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + Number(left) + "\" y=\"24\" font-size=\"15\">" + Escape(drawing.title) + "</text>\n";
  // Grid lines and labels of the value axis.
  for (double tick : yTicks) {
    const std::string at = Number(y(tick));
    svg += "<line x1=\"" + Number(left) + "\" x2=\"" + Number(left + plotWidth) + "\" y1=\"" + at +
           "\" y2=\"" + at + "\" stroke=\"" + (tick == 0 ? "#bbb" : "#e6e6e6") + "\"/>\n";
    svg += "<text x=\"" + Number(left - 6) + "\" y=\"" + Number(y(tick) + 4) + "\" text-anchor=\"end\">" +
           Label(tick) + "</text>\n";
  }
  // Grid lines and labels of the index (or time) axis.
  const bool timed = drawing.rate > 0;
  const double xEnd = timed ? lastIndex / drawing.rate : lastIndex;
  for (double tick : Ticks(0, xEnd, 10)) {
    const double at = left + (count > 1 ? tick / xEnd * plotWidth : plotWidth / 2);
    if (count <= 1 && tick != 0) continue;
    svg += "<line x1=\"" + Number(at) + "\" x2=\"" + Number(at) + "\" y1=\"" + Number(kTop) + "\" y2=\"" +
           Number(kTop + plotHeight) + "\" stroke=\"#e6e6e6\"/>\n";
    svg += "<text x=\"" + Number(at) + "\" y=\"" + Number(kTop + plotHeight + 18) +
           "\" text-anchor=\"middle\">" + Label(tick) + "</text>\n";
  }
  svg += "<rect x=\"" + Number(left) + "\" y=\"" + Number(kTop) + "\" width=\"" + Number(plotWidth) +
         "\" height=\"" + Number(plotHeight) + "\" fill=\"none\" stroke=\"#888\"/>\n";
  char axis[128];
  if (timed) {
    std::snprintf(axis, sizeof axis, "time in seconds at %g samples/s (%zu words)", drawing.rate, count);
  } else {
    std::snprintf(axis, sizeof axis, "word index (%zu words)", count);
  }
  svg += "<text x=\"" + Number(left + plotWidth / 2) + "\" y=\"" + Number(kHeight - 32) +
         "\" text-anchor=\"middle\">" + axis + "</text>\n";
  if (!drawing.caption.empty()) {
    svg += "<text x=\"" + Number(left + plotWidth / 2) + "\" y=\"" + Number(kHeight - 12) +
           "\" text-anchor=\"middle\" fill=\"#a04000\">" + Escape(drawing.caption) + "</text>\n";
  }

  if (count == 0) {
    svg += "<text x=\"" + Number(left + plotWidth / 2) + "\" y=\"" + Number(kTop + plotHeight / 2) +
           "\" text-anchor=\"middle\">no samples reached the converter</text>\n";
  } else if (count == 1) {
    svg += "<circle cx=\"" + Number(x(0)) + "\" cy=\"" + Number(y(static_cast<double>(words[0]))) +
           "\" r=\"3\" fill=\"#1f5fbf\"/>\n";
  } else if (count <= kPlotColumns) {
    svg += "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.5\" points=\"";
    for (std::size_t i = 0; i < count; ++i) {
      svg += Number(x(static_cast<double>(i))) + "," + Number(y(static_cast<double>(words[i]))) + " ";
    }
    svg += "\"/>\n";
  } else {
    svg += "<path fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1\" d=\"";
    for (std::size_t column = 0; column < kPlotColumns; ++column) {
      const std::size_t first = column * count / kPlotColumns;
      const std::size_t last = std::max(first + 1, (column + 1) * count / kPlotColumns);
      const auto [minimum, maximum] = std::minmax_element(words.begin() + static_cast<std::ptrdiff_t>(first),
                                                          words.begin() + static_cast<std::ptrdiff_t>(last));
      const double at = left + (static_cast<double>(column) + 0.5) / kPlotColumns * plotWidth;
      svg += "M" + Number(at) + "," + Number(y(static_cast<double>(*minimum))) + "V" +
             Number(y(static_cast<double>(*maximum)) - 0.5) + " ";
    }
    svg += "\"/>\n";
  }
  svg += "</svg>\n";
  return svg;
}

Outcome CheckPlotPath(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty()) {
    return Outcome::Input("--plot: an empty file name");
  }
  std::error_code failure;
  if (fs::is_directory(path, failure)) {
    return Outcome::Input(path + ": is a directory, not a file");
  }
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, failure)) {
    return Outcome::Input(path + ": no folder " + folder.string() + " to write the plot into");
  }
  return Outcome::Ok();
}

Outcome WriteSvgPlot(const std::string& path, const PlotData& drawing) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    return Outcome::Input(path + ": cannot write the plot");
  }
  file << SvgPlot(drawing);
  file.close();
  if (!file) {
    return Outcome::Input(path + ": cannot write the plot");
  }
  return Outcome::Ok();
}

}  // namespace dacout
