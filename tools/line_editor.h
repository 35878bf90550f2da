// tools/line_editor.h - reading the lines of the shell.
//
// On a terminal the lines are read through libedit (line editing, history,
// tab completion); where the tool is built without it (the Windows build),
// and whenever standard input is not a terminal, plain lines are read.
#ifndef TOOLS_LINE_EDITOR_H
#define TOOLS_LINE_EDITOR_H

#include <functional>
#include <string>
#include <vector>

namespace dacout {

// LineEditingSupported: whether this build edits lines (libedit).
bool LineEditingSupported();

class LineEditor {
 public:
  // Completer: the words that complete `prefix`, given the complete words
  // of the line before it.
  using Completer = std::function<std::vector<std::string>(const std::vector<std::string>& before,
                                                           const std::string& prefix)>;

  LineEditor(const std::string& prompt, Completer completer);
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // Interactive: whether lines come from a terminal with editing.
  bool Interactive() const { return interactive_; }
  // Read: the next line; false at the end of input.
  bool Read(std::string* line);

 private:
  std::string prompt_;
  Completer completer_;
  bool interactive_ = false;
};

}  // namespace dacout

#endif  // TOOLS_LINE_EDITOR_H
