// tests/tools/json_trace.h - reading dacout's JSON register trace in the
// end-to-end tests.
#ifndef TESTS_TOOLS_JSON_TRACE_H
#define TESTS_TOOLS_JSON_TRACE_H

#include <nlohmann/json.hpp>

namespace dacouttest {

// ResetClearingWrites: the first-use reset's clearing writes (0 into DAC
// registers 1..31) in a trace of `--json` output.
inline int ResetClearingWrites(const nlohmann::json& trace) {
  int writes = 0;
  for (const nlohmann::json& entry : trace) {
    if (entry["kind"] == "request" && entry["op"] == "write" && entry["block"] == 3 && entry["reg"] >= 1 &&
        entry["reg"] <= 31 && entry["value"] == 0) {
      ++writes;
    }
  }
  return writes;
}

}  // namespace dacouttest

#endif  // TESTS_TOOLS_JSON_TRACE_H
