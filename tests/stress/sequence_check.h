// tests/stress/sequence_check.h - the check that no command's register
// sequence interleaves with another's.
//
// Every register request that reaches the board is logged, in the order the
// requests were issued, as a mark: which command it belongs to (worker
// instance, thread, command number of that thread) and its number within
// the command (0, 1, 2, ...). If commands never interleave, the log is a
// run of whole or cut-off sequences, one after the other:
//
//   A0 A1 A2 | B0 B1 | C0 C1 C2 C3 | ...
//
// So each mark must either continue the command of the mark before it with
// the next number, or begin a new command with number 0. A command that
// carries on after another command's request came in between shows up as a
// mark of an earlier command with a number other than 0:
//
//   A0 A1 B0 A2   <- A2 follows B0 but is not a beginning: interleaved
//
// A command cut off by its process being killed simply ends; the next
// command begins at 0, which is allowed. A command whose requests all came
// before another began never trips the check, and needs not: its register
// work was over, which is what the mutex has to guarantee.
#ifndef TESTS_STRESS_SEQUENCE_CHECK_H
#define TESTS_STRESS_SEQUENCE_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

namespace stress {

// RequestMark: one logged register request.
struct RequestMark {
  std::uint32_t instance = 0;  // worker instance, 16 bits
  std::uint32_t thread = 0;    // thread within the worker, 4 bits
  std::uint32_t command = 0;   // command number within the thread, 24 bits
  std::uint32_t request = 0;   // request number within the command, 8 bits (wraps)
};

// EncodeMark packs a mark into a log word stamped with `lap`, the number of
// times the log ring has wrapped, so that a slot not yet written in this lap
// is told from one written in an earlier lap.
std::uint64_t EncodeMark(const RequestMark& mark, std::uint64_t lap);
// DecodeMark unpacks a log word; false if the word is not a mark of `lap`.
bool DecodeMark(std::uint64_t word, std::uint64_t lap, RequestMark* mark);

class SequenceCheck {
 public:
  // Feed takes the next mark of the log.
  void Feed(const RequestMark& mark);
  // Torn: a log slot that a killed process reserved but never wrote.
  void Torn() { ++torn_; }

  std::uint64_t Requests() const { return requests_; }
  std::uint64_t Violations() const { return violations_; }
  std::uint64_t TornSlots() const { return torn_; }
  // Reports: a line for each of the first violations.
  const std::vector<std::string>& Reports() const { return reports_; }

 private:
  void Report(const std::string& line);

  bool havePrevious_ = false;
  RequestMark previous_{};
  std::uint64_t requests_ = 0;
  std::uint64_t violations_ = 0;
  std::uint64_t torn_ = 0;
  std::vector<std::string> reports_;
};

}  // namespace stress

#endif  // TESTS_STRESS_SEQUENCE_CHECK_H
