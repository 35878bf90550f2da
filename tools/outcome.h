// tools/outcome.h - how a step of the tool ended, as one value: the exit
// code, and for anything but success a one-line message and whether the
// usage of the command would help (a wrong call) or not (a file that
// cannot be read). Building a command, parsing a script line and checking
// the global options all answer one.
//
//   Outcome built = set.Build(&command);
//   if (!built) return built.showUsage ? UsageError(built.message) : Fail(built);
//
//   Expected<Command> line = ParseLine(words);
//   if (!line) session.Out().Error(line.Error().message);
#ifndef TOOLS_OUTCOME_H
#define TOOLS_OUTCOME_H

#include <string>
#include <utility>
#include <variant>

#include "tools/options.h"

namespace dacout {

struct [[nodiscard]] Outcome {
  int exitCode = kExitOk;
  std::string message;
  bool showUsage = false;

  static Outcome Ok() { return {}; }
  // Usage: a wrong call; the command's usage helps.
  static Outcome Usage(std::string message) { return {kExitUsage, std::move(message), true}; }
  // Input: bad input that is not a wrong call (a file that cannot be read,
  // a script's line).
  static Outcome Input(std::string message) { return {kExitUsage, std::move(message), false}; }

  bool IsOk() const { return exitCode == kExitOk; }
  explicit operator bool() const { return IsOk(); }
};

// Expected: a value, or the Outcome that says why there is none.
template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : held_(std::move(value)) {}  // NOLINT: a value converts
  Expected(Outcome failure) : held_(std::move(failure)) {}  // NOLINT: so does a failure

  bool HasValue() const { return std::holds_alternative<T>(held_); }
  explicit operator bool() const { return HasValue(); }
  T& Value() { return std::get<T>(held_); }
  const T& Value() const { return std::get<T>(held_); }
  T& operator*() { return Value(); }
  T* operator->() { return &Value(); }
  const Outcome& Error() const { return std::get<Outcome>(held_); }

 private:
  std::variant<T, Outcome> held_;
};

}  // namespace dacout

#endif  // TOOLS_OUTCOME_H
