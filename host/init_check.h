// host/init_check.h - what a person wrote in an initialisation file,
// checked against what this driver reads of it.
//
// The driver converts values as strtol with base 0 does and takes what it
// can (a value of "zz" reads as 0, "99999999999" as 2147483647), and it
// never says a word about a key it does not read. The check tells the user
// instead, without changing what the driver does:
//   - errors: a value of a key the driver reads that does not convert
//     cleanly to a number of 0..2147483647 and is not -1 ("not given"); a
//     "#end" without its "#begin"; a "#begin" never closed;
//   - warnings: a key the driver does not read (legal: one file may serve
//     several drivers), a key given twice (the driver takes the first), a
//     value with a leading 0 (read as octal), a dlgtype the driver cuts,
//     an empty value (the driver reads it as "not given").
// Keys inside groups belong to other modules; the driver skips them, and so
// does the check.
#ifndef HOST_INIT_CHECK_H
#define HOST_INIT_CHECK_H

#include <string>
#include <vector>

#include "mdacout/side.h"

namespace host {

struct InitFinding {
  bool error = false;
  int line = 0;
  std::string message;
};

// The findings for `records`, read from the lines `lines` (one per record,
// as ParseInitText gives them), in the order of the lines.
std::vector<InitFinding> CheckInitRecords(const std::vector<InitRecord>& records,
                                          const std::vector<int>& lines);

}  // namespace host

#endif  // HOST_INIT_CHECK_H
