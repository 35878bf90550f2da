#include "svg_plot.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace dacout {
namespace {

constexpr double kWidth = 960;
constexpr double kHeight = 420;
constexpr double kLeft = 90;
constexpr double kRight = 20;
constexpr double kTop = 40;
constexpr double kBottom = 50;

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

}  // namespace

std::string SvgPlot(const std::vector<std::int64_t>& words, const std::string& title) {
  const double plotWidth = kWidth - kLeft - kRight;
  const double plotHeight = kHeight - kTop - kBottom;
  std::int64_t low = 0;
  std::int64_t high = 0;
  if (!words.empty()) {
    const auto [minimum, maximum] = std::minmax_element(words.begin(), words.end());
    low = *minimum;
    high = *maximum;
  }
  if (low == high) {
    low -= 1;
    high += 1;
  }
  const double span = static_cast<double>(high) - static_cast<double>(low);
  auto y = [&](double value) {
    return kTop + plotHeight - (value - static_cast<double>(low)) / span * plotHeight;
  };
  const std::size_t count = words.size();
  auto x = [&](double index) {
    return kLeft + (count > 1 ? index / static_cast<double>(count - 1) * plotWidth : plotWidth / 2);
  };

  std::string svg;
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kWidth) + "\" height=\"" +
         Number(kHeight) + "\" viewBox=\"0 0 " + Number(kWidth) + " " + Number(kHeight) +
         "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + Number(kLeft) + "\" y=\"24\" font-size=\"15\">" + Escape(title) + "</text>\n";
  // Frame, the zero line where it falls inside, and the axis labels.
  svg += "<rect x=\"" + Number(kLeft) + "\" y=\"" + Number(kTop) + "\" width=\"" + Number(plotWidth) +
         "\" height=\"" + Number(plotHeight) + "\" fill=\"none\" stroke=\"#888\"/>\n";
  if (low < 0 && high > 0) {
    svg += "<line x1=\"" + Number(kLeft) + "\" x2=\"" + Number(kLeft + plotWidth) + "\" y1=\"" +
           Number(y(0)) + "\" y2=\"" + Number(y(0)) + "\" stroke=\"#ccc\"/>\n";
    svg += "<text x=\"" + Number(kLeft - 6) + "\" y=\"" + Number(y(0) + 4) +
           "\" text-anchor=\"end\">0</text>\n";
  }
  svg += "<text x=\"" + Number(kLeft - 6) + "\" y=\"" + Number(kTop + 4) + "\" text-anchor=\"end\">" +
         std::to_string(high) + "</text>\n";
  svg += "<text x=\"" + Number(kLeft - 6) + "\" y=\"" + Number(kTop + plotHeight + 4) +
         "\" text-anchor=\"end\">" + std::to_string(low) + "</text>\n";
  svg += "<text x=\"" + Number(kLeft) + "\" y=\"" + Number(kHeight - 28) + "\">0</text>\n";
  svg += "<text x=\"" + Number(kLeft + plotWidth) + "\" y=\"" + Number(kHeight - 28) +
         "\" text-anchor=\"end\">" + std::to_string(count > 0 ? count - 1 : 0) + "</text>\n";
  svg += "<text x=\"" + Number(kLeft + plotWidth / 2) + "\" y=\"" + Number(kHeight - 10) +
         "\" text-anchor=\"middle\">word index (" + std::to_string(count) + " words)</text>\n";

  if (count == 0) {
    svg += "<text x=\"" + Number(kLeft + plotWidth / 2) + "\" y=\"" + Number(kTop + plotHeight / 2) +
           "\" text-anchor=\"middle\">no samples reached the converter</text>\n";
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
      const auto [minimum, maximum] =
          std::minmax_element(words.begin() + static_cast<std::ptrdiff_t>(first),
                              words.begin() + static_cast<std::ptrdiff_t>(last));
      const double at = kLeft + (static_cast<double>(column) + 0.5) / kPlotColumns * plotWidth;
      svg += "M" + Number(at) + "," + Number(y(static_cast<double>(*minimum))) + "V" +
             Number(y(static_cast<double>(*maximum)) - 0.5) + " ";
    }
    svg += "\"/>\n";
  }
  svg += "</svg>\n";
  return svg;
}

bool CheckPlotPath(const std::string& path, std::string* error) {
  namespace fs = std::filesystem;
  if (path.empty()) {
    *error = "--plot: an empty file name";
    return false;
  }
  std::error_code failure;
  if (fs::is_directory(path, failure)) {
    *error = path + ": is a directory, not a file";
    return false;
  }
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, failure)) {
    *error = path + ": no folder " + folder.string() + " to write the plot into";
    return false;
  }
  return true;
}

bool WriteSvgPlot(const std::string& path, const std::vector<std::int64_t>& words,
                  const std::string& title, std::string* error) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    *error = path + ": cannot write the plot: " + std::strerror(errno);
    return false;
  }
  file << SvgPlot(words, title);
  file.close();
  if (!file) {
    *error = path + ": cannot write the plot";
    return false;
  }
  return true;
}

}  // namespace dacout
