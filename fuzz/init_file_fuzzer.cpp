// The tool's reading of an initialisation file: the text into records,
// then the check of what the driver reads. Any text must give records that
// fit their fields, or one bounded message; the check must name only lines
// that hold records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/init_check.h"
#include "host/init_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(input), size);
  std::vector<InitRecord> records;
  std::vector<int> lines;
  std::string error;
  if (!host::ParseInitText(text, "f.ini", &records, &error, &lines)) {
    if (error.rfind("f.ini:", 0) != 0 || error.size() > 400) std::abort();
    return 0;
  }
  if (records.size() != lines.size()) std::abort();
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (std::memchr(records[i].key, '\0', sizeof records[i].key) == nullptr) std::abort();
    if (std::memchr(records[i].value, '\0', sizeof records[i].value) == nullptr) std::abort();
    if (i > 0 && lines[i] <= lines[i - 1]) std::abort();
  }
  const std::set<int> recordLines(lines.begin(), lines.end());
  int previous = 0;
  for (const host::InitFinding& finding : host::CheckInitRecords(records, lines)) {
    if (recordLines.count(finding.line) == 0 || finding.line < previous) std::abort();
    if (finding.message.empty() || finding.message.size() > 400) std::abort();
    previous = finding.line;
  }
  return 0;
}
