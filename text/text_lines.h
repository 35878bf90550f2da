// text/text_lines.h - the lines of the text files people write for the
// tools (board descriptions, initialisation files, scripts, text samples),
// and the way messages show what was read.
//
// Every such file is read line by line: a comment is cut off, blanks at
// both ends are trimmed, and lines left blank are skipped. What starts a
// comment is the file kind's own rule. A problem is told as
// "origin:line: what", and a piece of the input is shown in a message only
// through Shown(), so that binary bytes or a 100,000-character word never
// reach the terminal whole:
//
//   for (const host::TextLine& line : host::SplitLines(text, host::Comments::Hash)) {
//     if (!Parse(line.text))
//       return host::At(origin, line.number, "unknown key '" + host::Shown(key) + "'");
//   }
#ifndef TEXT_TEXT_LINES_H
#define TEXT_TEXT_LINES_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace host {

enum class Comments {
  // '#' anywhere starts a comment (board descriptions, text samples).
  Hash,
  // '#' outside "double quotes" starts a comment (scripts).
  HashOutsideQuotes,
  // ';' or '#' at the start of a line, or after a blank, starts a comment,
  // except that lines beginning "#begin" or "#end" are kept whole apart from
  // such a trailing comment (initialisation files).
  IniStyle,
};

struct TextLine {
  int number = 0;    // counted from 1
  std::string text;  // without its comment, trimmed, never empty

  bool operator==(const TextLine&) const = default;
};

// The non-blank lines of `text`, numbered, with comments cut by `comments`
// and blanks (space, tab, carriage return) trimmed.
std::vector<TextLine> SplitLines(std::string_view text, Comments comments);

// `text` without blanks (space, tab, carriage return) at either end.
std::string Trim(std::string_view text);

// "origin:line: what".
std::string At(const std::string& origin, int line, const std::string& what);

// `text` as a message shows it: control bytes and bytes above 0x7E written
// as \n, \t, \r or \xNN, and cut after `limit` characters with "..." (the
// full length given) so that no input reaches a message whole.
inline constexpr std::size_t kShownLimit = 60;
std::string Shown(std::string_view text, std::size_t limit = kShownLimit);

}  // namespace host

#endif  // TEXT_TEXT_LINES_H
