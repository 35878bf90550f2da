// Scripts of `dacout run`: any text is split into lines of words, and each
// line into a command of the tool, as the run checks a script before its
// first command. Nothing may throw or crash, every refusal is one bounded
// message, and a line that builds is a command with an action.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/script.h"

// A line "write --file -" reads standard input: it must find nothing there.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "rb", stdin) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  // Files a line may name are read from the folder the fuzzer runs in; a
  // bounded script keeps each input quick.
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(input), size);
  const dacout::Expected<std::vector<dacout::ScriptLine>> lines = dacout::ParseScriptText(text, "s.txt");
  if (!lines) {
    const std::string& error = lines.Error().message;
    if (error.rfind("s.txt:", 0) != 0 || error.size() > 400) std::abort();
    return 0;
  }
  int previous = 0;
  for (const dacout::ScriptLine& line : *lines) {
    if (line.words.empty() || line.number <= previous) std::abort();
    previous = line.number;
    dacout::Expected<dacout::Command> command = dacout::ParseLine(line.words);
    if (command) {
      if (!command->action) std::abort();
    } else if (command.Error().message.empty() || command.Error().message.size() > 1000 ||
               command.Error().exitCode != dacout::kExitUsage) {
      std::abort();
    }
  }
  return 0;
}
