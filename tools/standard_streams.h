// tools/standard_streams.h - descriptors 0, 1 and 2 are the tool's own.
//
// A run started with one of them closed (`>&-`, a service without a
// terminal) would hand that number to the next file it opens: the shared
// board, the driver's named objects. Then a result written to standard
// output lands in shared state. So before anything else every closed one is
// opened on the null device, and the run remembers which were closed: a
// result that went to the null device in place of standard output did not
// reach anyone, and the run says so with exit code 4.
#ifndef TOOLS_STANDARD_STREAMS_H
#define TOOLS_STANDARD_STREAMS_H

namespace dacout {

struct StandardStreams {
  bool inputClosed = false;
  bool outputClosed = false;
  bool errorClosed = false;
};

// Opens each of descriptors 0..2 that is closed on the null device, and
// answers which were closed. Call it first, before any file is opened.
StandardStreams OpenStandardStreams();

}  // namespace dacout

#endif  // TOOLS_STANDARD_STREAMS_H
