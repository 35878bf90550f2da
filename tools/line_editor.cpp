/*
 * Reads the shell's lines one at a time, through the editing library on a terminal and with
 * getline otherwise. The constructor makes that choice once and installs the completion hook, and
 * the destructor removes the hook and clears the history. During a read, the hook splits the text
 * before the cursor's word, asks the completer for candidates and lets the library fetch them one
 * by one.
 */
#include "tools/line_editor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "tools/script.h"

#if defined(DACOUT_HAVE_LIBEDIT)
#include <editline/readline.h>
#include <unistd.h>
#endif

namespace dacout {

#if defined(DACOUT_HAVE_LIBEDIT)
namespace {

// readline's completion hooks are plain functions: they reach the editor
// that reads the current line through this pointer (one line is read at a
// time).
const LineEditor::Completer* g_completer = nullptr;
std::vector<std::string> g_matches;

char* NextMatch(const char*, int state) {
  static std::size_t next = 0;
  if (state == 0) next = 0;
  if (next >= g_matches.size()) return nullptr;
  // The library frees each match itself, so it gets a copy from malloc, not a pointer into
  // g_matches.
  return strdup(g_matches[next++].c_str());
}

char** CompleteWord(const char* text, int start, int) {
  rl_attempted_completion_over = 1;  // never fall back to file names
  if (g_completer == nullptr) return nullptr;
  const std::string head(rl_line_buffer, static_cast<std::size_t>(start));
  const Expected<std::vector<std::string>> before = SplitWords(head);
  // If the text before the word does not split into words, nothing is offered.
  if (!before) return nullptr;
  g_matches = (*g_completer)(*before, text);
  if (g_matches.empty()) return nullptr;
  return rl_completion_matches(text, NextMatch);
}

}  // namespace
#endif

bool LineEditingSupported() {
#if defined(DACOUT_HAVE_LIBEDIT)
  return true;
#else
  return false;
#endif
}

LineEditor::LineEditor(const std::string& prompt, Completer completer)
    : prompt_(prompt), completer_(std::move(completer)) {
#if defined(DACOUT_HAVE_LIBEDIT)
  interactive_ = isatty(STDIN_FILENO) != 0;
  if (interactive_) {
    rl_readline_name = "dacout";
    rl_attempted_completion_function = CompleteWord;
    using_history();
  }
#endif
}

LineEditor::~LineEditor() {
#if defined(DACOUT_HAVE_LIBEDIT)
  if (interactive_) {
    rl_attempted_completion_function = nullptr;
    clear_history();
  }
#endif
}

bool LineEditor::Read(std::string* line) {
#if defined(DACOUT_HAVE_LIBEDIT)
  if (interactive_) {
    g_completer = &completer_;
    char* read = readline(prompt_.c_str());
    // The pointer is valid for this one call only, so no editor that is gone can be reached
    // through it.
    g_completer = nullptr;
    if (read == nullptr) {
      // End of input leaves the cursor behind the prompt, so the line is closed here.
      std::cout << '\n';
      return false;
    }
    *line = read;
    std::free(read);
    // Blank lines are returned to the caller but kept out of the history.
    if (line->find_first_not_of(" \t") != std::string::npos) add_history(line->c_str());
    return true;
  }
#endif
  // A last line without a newline still counts as read; the next call then answers false.
  return static_cast<bool>(std::getline(std::cin, *line));
}

}  // namespace dacout
