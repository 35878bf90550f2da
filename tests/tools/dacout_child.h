// tests/tools/dacout_child.h - the dacout binary run as a child process
// that the test can watch: its exit code or signal, its output, its peak
// memory (getrusage of the child), and signals sent to it while it runs.
#ifndef TESTS_TOOLS_DACOUT_CHILD_H
#define TESTS_TOOLS_DACOUT_CHILD_H

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dacouttest {

struct ChildOptions {
  std::string input = "/dev/null";      // standard input
  bool mergeErrors = false;             // standard error into standard output
  std::uint64_t addressSpaceLimit = 0;  // RLIMIT_AS in bytes; 0: none
  std::string program;                  // the dacout to run; empty: DACOUT_PATH
};

struct ChildResult {
  int exit = -1;  // -1 when a signal ended it
  int signal = 0;
  std::string out;
  std::string err;
  long peakKiB = 0;  // ru_maxrss of the child
};

class Child {
 public:
  // Starts dacout (options.program) with `args`; output goes to files in `dir`.
  Child(const std::filesystem::path& dir, const std::vector<std::string>& args,
        const ChildOptions& options = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  // The file its standard output goes to, to be read while it runs.
  const std::filesystem::path& OutputPath() const { return out_; }
  void Signal(int signal) const;
  // Waits for the end (once).
  ChildResult Wait();

 private:
  pid_t pid_ = -1;
  std::filesystem::path out_;
  std::filesystem::path err_;
  bool waited_ = false;
};

// The whole content of the file at `path`; empty if it cannot be read.
std::string Slurp(const std::filesystem::path& path);

// Runs dacout to its end.
ChildResult RunDacout(const std::filesystem::path& dir, const std::vector<std::string>& args,
                      const ChildOptions& options = {});

}  // namespace dacouttest

#endif  // TESTS_TOOLS_DACOUT_CHILD_H
