// Resource faults under the named objects: a full, tiny or read-only
// /dev/shm and a process with one descriptor too few. Each row runs a host
// (the dacout tool, or the plain C host of examples/) in a private mount
// namespace with a small tmpfs of its own on /dev/shm, so that nothing of
// the machine's is filled. A row holds when the host ends by itself (no
// signal) with the failure it should answer, names the object and the
// system's reason, leaves nothing in /dev/shm, and a later run, once the
// fault is lifted, works on what is left.
//
// Where the machine allows no private mount namespace (no root, and no
// unprivileged user namespaces), the rows are skipped with the reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "dacout_child.h"

namespace dacouttest {
namespace {

namespace fs = std::filesystem;

constexpr int kSkipExit = 77;

enum class Host { Tool, CHost };

struct FaultRow {
  const char* name;
  Host host;
  std::vector<std::string> args;
  const char* tmpfsSize;          // the size of the private /dev/shm
  long spare;                     // bytes left free by a filler; -1: no filler
  bool readOnly;                  // /dev/shm mounted read-only
  rlim_t descriptors;             // RLIMIT_NOFILE; 0: unchanged
  int exit;                       // the host's exit code under the fault
  std::vector<std::string> said;  // what its output must hold
};

const FaultRow kRows[] = {
    {"FullBeforeTheMutex",
     Host::Tool,
     {"lead", "1"},
     "64k",
     0,
     false,
     0,
     1,
     {"mutex_DAC0", "No space left on device (ENOSPC)", "ERR_SERVICE_LOCKED_OUT"}},
    {"FullBetweenTheMutexAndTheBlock",
     Host::Tool,
     {"lead", "1"},
     "64k",
     4096,
     false,
     0,
     1,
     {"fm_DAC0", "No space left on device (ENOSPC)", "its shared state could not be set up"}},
    {"FullForTheSharedBoard",
     Host::Tool,
     {"--board-shared", "faultboard", "lead", "1"},
     "64k",
     -1,
     false,
     0,
     4,
     {"shared board faultboard", "/dev/shm/mdacout_board_faultboard", "(ENOSPC)"}},
    {"ReadOnly",
     Host::Tool,
     {"lead", "1"},
     "64k",
     -1,
     true,
     0,
     1,
     {"mutex_DAC0", "Read-only file system (EROFS)", "ERR_SERVICE_LOCKED_OUT"}},
    {"OneDescriptorTooFew",
     Host::Tool,
     {"lead", "1"},
     "64k",
     -1,
     false,
     4,
     1,
     {"fm_DAC0", "Too many open files (EMFILE)", "its shared state could not be set up"}},
    {"CHostFullBeforeTheMutex",
     Host::CHost,
     {},
     "64k",
     0,
     false,
     0,
     0,
     {"mutex_MINI_7", "(ENOSPC)", "caps: status 0xC0000412 available 0"}},
    {"CHostFullBetweenTheMutexAndTheBlock",
     Host::CHost,
     {},
     "64k",
     4096,
     false,
     0,
     0,
     {"fm_MINI_7", "(ENOSPC)", "caps: status 0x00000000 available 0"}},
};

void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }

// What the host answers once the fault is lifted.
const char* LaterRunSays(Host host) {
  return host == Host::Tool ? "lead := 0x1" : "caps: status 0x00000000 available 1";
}

// Fill writes zeros into /dev/shm/filler until the tmpfs is full, then
// gives `spare` bytes back.
bool Fill(long spare) {
  const int fd = open("/dev/shm/filler", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  static const char zeros[4096] = {};
  off_t written = 0;
  for (;;) {
    const ssize_t n = write(fd, zeros, sizeof zeros);
    if (n <= 0) break;
    written += n;
  }
  const bool ok = errno == ENOSPC && ftruncate(fd, written > spare ? written - spare : 0) == 0;
  close(fd);
  return ok;
}

// Left: the entries of /dev/shm besides the filler, one a line.
std::string Left() {
  std::string names;
  for (const auto& entry : fs::directory_iterator("/dev/shm")) {
    if (entry.path().filename() != "filler") names += entry.path().filename().string() + "\n";
  }
  return names;
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// RunHost runs the row's host with its output in `out` and answers
// "exit N" or "signal N".
std::string RunHost(const FaultRow& row, const fs::path& out, rlim_t descriptors) {
  std::vector<std::string> words = {row.host == Host::Tool ? DACOUT_PATH : MINIMAL_HOST_PATH};
  words.insert(words.end(), row.args.begin(), row.args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0) _exit(120);
    dup2(in, 0);
    dup2(o, 1);
    dup2(o, 2);
    // The host starts with 0..2 alone, whatever the test runner left open,
    // so that a limit on descriptors counts the host's own.
    if (close_range(3, ~0u, 0) != 0) {
      for (int fd = 3; fd < 1024; ++fd) close(fd);
    }
    if (descriptors != 0) {
      const rlimit limit{descriptors, descriptors};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(121);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

// EnterPrivateShm: this process into a mount namespace of its own (and a
// user namespace of its own when it is not root) with a fresh tmpfs on
// /dev/shm. Answers "" or why it cannot.
std::string EnterPrivateShm(const FaultRow& row) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid == 0) {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
  } else {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return std::string("unshare(CLONE_NEWUSER | CLONE_NEWNS): ") + std::strerror(errno);
    }
    WriteFile("/proc/self/setgroups", "deny");
    WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("making / private: ") + std::strerror(errno);
  }
  const std::string options = std::string("size=") + row.tmpfsSize + ",mode=1777";
  if (mount("tmpfs", "/dev/shm", "tmpfs", 0, options.c_str()) != 0) {
    return std::string("mounting a tmpfs on /dev/shm: ") + std::strerror(errno);
  }
  return "";
}

// Supervise runs inside the forked child: the namespace, the fault, the
// host under it, what is left, then the fault lifted and a later run.
[[noreturn]] void Supervise(const FaultRow& row, const fs::path& dir) {
  const std::string problem = EnterPrivateShm(row);
  if (!problem.empty()) {
    WriteFile(dir / "skip", problem);
    _exit(kSkipExit);
  }
  if (row.spare >= 0 && !Fill(row.spare)) _exit(122);
  if (row.readOnly && mount(nullptr, "/dev/shm", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    _exit(123);
  }
  WriteFile(dir / "fault.status", RunHost(row, dir / "fault.out", row.descriptors));
  WriteFile(dir / "fault.left", Left());
  // Lifted: room enough, writable, every descriptor.
  if (mount(nullptr, "/dev/shm", nullptr, MS_REMOUNT, "size=8m") != 0) _exit(124);
  unlink("/dev/shm/filler");
  WriteFile(dir / "later.status", RunHost(row, dir / "later.out", 0));
  WriteFile(dir / "later.left", Left());
  _exit(0);
}

class ResourceFaultTest : public testing::TestWithParam<FaultRow> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("mdacout-fault-" + std::to_string(getpid()) + "-" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

// A sanitizer's runtime opens descriptors of its own (/proc/self/maps) in
// the host, so a limit meant for the driver's objects meets it first.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST_P(ResourceFaultTest, FailsWithTheObjectAndTheReasonAndLeavesNothingBehind) {
  const FaultRow& row = GetParam();
  if (kSanitized && row.descriptors != 0) {
    GTEST_SKIP() << "a sanitized host needs descriptors for its sanitizer runtime";
  }
  const pid_t supervisor = fork();
  ASSERT_GE(supervisor, 0);
  if (supervisor == 0) Supervise(row, dir_);
  int status = 0;
  ASSERT_EQ(waitpid(supervisor, &status, 0), supervisor);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kSkipExit) {
    GTEST_SKIP() << "no private /dev/shm on this machine: " << Slurp(dir_ / "skip");
  }
  ASSERT_EQ(WEXITSTATUS(status), 0) << "setting the fault up failed";

  const std::string said = Slurp(dir_ / "fault.out");
  // No signal, and the failure the host answers.
  EXPECT_EQ(Slurp(dir_ / "fault.status"), "exit " + std::to_string(row.exit)) << said;
  for (const std::string& text : row.said) {
    EXPECT_NE(said.find(text), std::string::npos) << "no \"" << text << "\" in:\n" << said;
  }
  // The block search was not the cause, so it is not blamed.
  EXPECT_EQ(said.find("no main block or no DAC block"), std::string::npos) << said;
  EXPECT_EQ(Slurp(dir_ / "fault.left"), "") << "left behind in /dev/shm";

  // Nothing the faulty run left is taken for live: a later run works.
  const std::string later = Slurp(dir_ / "later.out");
  EXPECT_EQ(Slurp(dir_ / "later.status"), "exit 0") << later;
  EXPECT_NE(later.find(LaterRunSays(row.host)), std::string::npos) << later;
  // A shared board stays until it is removed; the driver's objects end
  // with their last holder.
  const bool sharedBoard = !row.args.empty() && row.args[0] == "--board-shared";
  if (!sharedBoard) {
    EXPECT_EQ(Slurp(dir_ / "later.left"), "") << "left behind by the later run";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ResourceFaultTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<FaultRow>& row) { return row.param.name; });

}  // namespace
}  // namespace dacouttest
