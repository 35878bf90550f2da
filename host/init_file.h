// host/init_file.h - initialisation files: the text form of the records a
// base module hands to SIDE_initData.
//
//   ; the converter of slot 0
//   daccnt = 2
//   bits   = 16          ; a trailing comment after blanks
//   #begin channel1
//   daccnt = 1           ; inside a group: the driver skips it
//   #end
//
// Each "key = value" line becomes one record, in file order. A line
// "#begin" (optionally followed by a label, which becomes the record's value)
// opens a group and "#end" closes one; both become records of their own, as
// the driver expects. Lines that start with ';' or '#' (other than the group
// lines) are comments, and so is everything from a ';' or '#' that follows
// a blank. Blank lines are ignored. Keys hold at most 31 characters and
// values at most 259, the sizes of the record's fields.
#ifndef HOST_INIT_FILE_H
#define HOST_INIT_FILE_H

#include <string>
#include <vector>

#include "mdacout/side.h"

namespace host {

// ParseInitText: the records of `text`. `origin` names the text in errors.
// Answers false with "origin:line: what is wrong" in *error at the first bad
// line, and leaves *records unchanged. When `lineNumbers` is given it
// receives the line of each record.
bool ParseInitText(const std::string& text, const std::string& origin, std::vector<InitRecord>* records,
                   std::string* error, std::vector<int>* lineNumbers = nullptr);

// ParseInitText on the contents of the file at `path` (read through
// host::ReadInputFile: a regular file of at most a few MiB).
bool LoadInitFile(const std::string& path, std::vector<InitRecord>* records, std::string* error,
                  std::vector<int>* lineNumbers = nullptr);

}  // namespace host

#endif  // HOST_INIT_FILE_H
