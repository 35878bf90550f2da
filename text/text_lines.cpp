/*
 * Cuts text into numbered, comment-free lines and formats pieces of input for messages. SplitLines
 * trims each raw line, drops it if it is an initialisation-file comment, lets CommentStart find a
 * trailing comment, and trims again what is left. At and Shown work on their arguments alone.
 */
#include "text/text_lines.h"

#include <cstdio>

namespace host {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The position where a comment starts in `line`, or npos.
std::size_t CommentStart(std::string_view line, Comments comments) {
  switch (comments) {
    case Comments::Hash: return line.find('#');
    case Comments::HashOutsideQuotes: {
      bool quoted = false;
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == '#' && !quoted) return i;
      }
      return std::string_view::npos;
    }
    case Comments::IniStyle:
      // Starts at 1 because the mark must follow a blank: "a ;b" is cut before the ';', "a;b" is
      // kept whole.
      for (std::size_t i = 1; i < line.size(); ++i) {
        if ((line[i] == ';' || line[i] == '#') && (line[i - 1] == ' ' || line[i - 1] == '\t')) return i;
      }
      return std::string_view::npos;
  }
  return std::string_view::npos;
}

bool StartsWord(std::string_view line, std::string_view word) {
  // The word must end there: "#begin x" matches, "#beginner" does not.
  return line.substr(0, word.size()) == word && (line.size() == word.size() || IsBlank(line[word.size()]));
}

}  // namespace

std::string Trim(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && IsBlank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

std::vector<TextLine> SplitLines(std::string_view text, Comments comments) {
  std::vector<TextLine> lines;
  int number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(at, end - at);
    at = end + 1;
    // Counted before any line is skipped, so numbers match the file's own lines.
    ++number;
    std::string line = Trim(raw);
    // CommentStart never looks at position 0 in this style, so lines that are wholly comment are
    // dropped here.
    if (comments == Comments::IniStyle && !StartsWord(line, "#begin") && !StartsWord(line, "#end") &&
        !line.empty() && (line[0] == ';' || line[0] == '#')) {
      continue;
    }
    const std::size_t comment = CommentStart(line, comments);
    if (comment != std::string_view::npos) line = Trim(std::string_view(line).substr(0, comment));
    if (line.empty()) continue;
    lines.push_back({number, std::move(line)});
  }
  return lines;
}

std::string At(const std::string& origin, int line, const std::string& what) {
  return origin + ":" + std::to_string(line) + ": " + what;
}

std::string Shown(std::string_view text, std::size_t limit) {
  std::string shown;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The limit counts input bytes, not the characters written: three newlines with limit 2 give
    // "\n\n... (3 characters)".
    if (characters >= limit) {
      return shown + "... (" + std::to_string(text.size()) + " characters)";
    }
    // Unsigned, so that byte 0xE9 prints as \xE9; a negative char would be widened to eight hex
    // digits.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c < 0x20 || c > 0x7E) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
    ++characters;
  }
  return shown;
}

}  // namespace host
