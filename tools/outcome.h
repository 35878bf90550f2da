// tools/outcome.h - how a step of the tool ended, as one value: the exit
// code, and for anything but success a one-line message and whether the
// usage of the command would help (a wrong call) or not (a file that
// cannot be read). Building a command, parsing a script line, checking the
// global options, reading an input, setting the module up and running a
// command all answer one; a value that may be missing is an Expected<T>.
//
// A failure without a message has been reported where it arose (the
// session's setup writes its own lines, Execute writes the command's): the
// caller passes its exit code on and says nothing more.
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
  // Failure: the step was tried and did not succeed (a refused block
  // write, a service that is not available, a wait that timed out).
  static Outcome Failure(std::string message) { return {kExitFailure, std::move(message), false}; }
  // Code: `exitCode`, with `message` for a failure.
  static Outcome Code(int exitCode, std::string message = {}) {
    return {exitCode, std::move(message), false};
  }
  // Reported: a failure whose message has been written already.
  static Outcome Reported(int exitCode) { return {exitCode, {}, false}; }

  bool IsOk() const { return exitCode == kExitOk; }
  explicit operator bool() const { return IsOk(); }
};

// Expected: a value, or the Outcome that says why there is none.
template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : held_(std::move(value)) {}            // NOLINT: a value converts
  Expected(Outcome failure) : held_(std::move(failure)) {}  // NOLINT: so does a failure

  bool HasValue() const { return std::holds_alternative<T>(held_); }
  explicit operator bool() const { return HasValue(); }
  T& Value() { return std::get<T>(held_); }
  const T& Value() const { return std::get<T>(held_); }
  T& operator*() { return Value(); }
  const T& operator*() const { return Value(); }
  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }
  const Outcome& Error() const { return std::get<Outcome>(held_); }

 private:
  std::variant<T, Outcome> held_;
};

}  // namespace dacout

#endif  // TOOLS_OUTCOME_H
