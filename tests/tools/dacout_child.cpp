/*
 * Runs a program as a child whose output goes to two files instead of pipes, so a full pipe can't
 * stall it and a test can read along. The constructor forks and redirects, Wait reaps the child
 * and then reads both files back, and the destructor kills a child nobody waited for.
 */
#include "dacout_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace dacouttest {
namespace {

// The pid separates test processes sharing a directory, the counter separates children within one:
// "4711-0", then "4711-1".
std::string Unique() {
  static std::atomic<int> counter{0};
  return std::to_string(getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

Child::Child(const std::filesystem::path& dir, const std::vector<std::string>& args,
             const ChildOptions& options) {
  const std::string tag = Unique();
  out_ = dir / ("child-" + tag + ".out");
  err_ = dir / ("child-" + tag + ".err");
  std::vector<std::string> words = {options.program.empty() ? std::string(DACOUT_PATH) : options.program};
  words.insert(words.end(), args.begin(), args.end());
  // argv points into words, so words must not change from here until execv.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string out = out_.string();
  const std::string err = err_.string();
  pid_ = fork();
  if (pid_ == 0) {
    const int in = open(options.input.c_str(), O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Sharing one descriptor means sharing one file offset, so the two streams append rather than
    // overwrite each other; err_ is then never created and reads back empty.
    const int e = options.mergeErrors ? o : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0) _exit(120);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    if (options.addressSpaceLimit != 0) {
      const auto bytes = static_cast<rlim_t>(options.addressSpaceLimit);
      const rlimit limit{bytes, bytes};
      setrlimit(RLIMIT_AS, &limit);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
}

Child::~Child() {
  // After a failed fork pid_ is -1, and kill(-1) would signal every process the user may reach.
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    Wait();
  }
}

void Child::Signal(int signal) const {
  if (pid_ > 0) kill(pid_, signal);
}

ChildResult Child::Wait() {
  ChildResult result;
  // A second call gets the defaults: exit -1, signal 0, no output.
  if (pid_ <= 0 || waited_) return result;
  int status = 0;
  rusage usage{};
  while (wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {}
  waited_ = true;
  if (WIFEXITED(status)) result.exit = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.peakKiB = usage.ru_maxrss;
  result.out = Slurp(out_);
  result.err = Slurp(err_);
  return result;
}

ChildResult RunDacout(const std::filesystem::path& dir, const std::vector<std::string>& args,
                      const ChildOptions& options) {
  Child child(dir, args, options);
  return child.Wait();
}

}  // namespace dacouttest
