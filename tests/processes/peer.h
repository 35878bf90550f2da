// tests/processes/peer.h - a service_peer process run by a test: started
// with pipes on its stdin and stdout, told one line at a time.
#ifndef TESTS_PROCESSES_PEER_H
#define TESTS_PROCESSES_PEER_H

#include <sys/types.h>

#include <string>

namespace proctest {

class Peer {
 public:
  // Starts `program` with the service name; Started() tells whether it
  // came up and said "ready".
  Peer(const std::string& program, const std::string& serviceName);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool Started() const { return started_; }
  bool Send(const std::string& line) const;
  // Line: the next line it says, or "" if none comes within `timeoutMs`.
  std::string Line(int timeoutMs);
  // Ended: waits for it to end; true if it ended by `signal` (0: exit 0).
  bool Ended(int signal);

 private:
  pid_t pid_ = -1;
  int toPeer_ = -1;
  int fromPeer_ = -1;
  std::string pending_;
  bool started_ = false;
};

}  // namespace proctest

#endif  // TESTS_PROCESSES_PEER_H
