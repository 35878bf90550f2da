// tools/panel/bounded_server.h - cpp-httplib's server behind a front end
// that bounds every connection before the library sees a byte of it.
//
// The library (0.11 as Debian builds it) reads a request's headers with a
// timeout per read only, takes any number of headers, reads a chunked body
// without a bound, and serves connections from a fixed pool of about a
// dozen threads, so a few slow or idle sockets stop every answer. Its
// limits are compiled into the shared library and cannot be changed. So
// this server reads each request itself, within these bounds:
//
//   - the head (request line and headers) within `headTime` from the
//     connection's start, at most `headBytes` bytes and `headerCount`
//     headers (else 408 or 431);
//   - one Host header, at most one Content-Length, never Content-Length
//     with Transfer-Encoding, no encoding but chunked (else 400 or 501);
//   - the gate (the caller's access check) answers before any body is read;
//   - the body at most `bodyBound(head)` bytes: a declared length beyond it
//     is refused at once, a chunked body as soon as the bytes read pass it
//     (413); each read of the body waits at most `bodyIdle`;
//   - `connections` at a time, `perClient` of them from one address; a new
//     connection over either bound closes the oldest one still sending its
//     head (of that address, or of the address holding the most), so idle
//     or slow sockets cannot keep a client out; when every connection is
//     past its head, the new one is refused with 503.
//
// Each connection has a thread of its own while it lives, and one request:
// the answer closes it. The request, with its body decoded and its length
// declared, then goes to the library's routing as usual.
#ifndef TOOLS_PANEL_BOUNDED_SERVER_H
#define TOOLS_PANEL_BOUNDED_SERVER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>

namespace dacout::panel {

struct ServerBounds {
  std::chrono::milliseconds headTime{3000};
  std::size_t headBytes = 16384;
  std::size_t headerCount = 64;
  std::chrono::milliseconds bodyIdle{5000};
  std::size_t connections = 256;
  std::size_t perClient = 192;
};

// RequestHead: a request as the front end read it.
struct RequestHead {
  std::string method;
  std::string target;                                        // path and query as sent
  std::string path;                                          // before '?'
  std::string query;                                         // after '?', empty without one
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string peer;                                          // the client's address

  // Header: the value of the header `lowerName` (the first one), or empty.
  std::string Header(const std::string& lowerName) const;
  bool Has(const std::string& lowerName) const;
};

// GateAnswer: 0 to let the request on, or the status and text to answer.
struct GateAnswer {
  int status = 0;
  std::string text;
};

class BoundedServer : public httplib::Server {
 public:
  using Gate = std::function<GateAnswer(const RequestHead&)>;
  using BodyBound = std::function<std::size_t(const RequestHead&)>;

  BoundedServer(const ServerBounds& bounds, Gate gate, BodyBound bodyBound);
  ~BoundedServer() override;

  // Listen: serves until Stop. Raises the listen backlog first (the
  // library's is 5) so that a burst of connections is not turned away.
  bool Listen();
  // Stop: ends the server and every connection it holds.
  void Stop();

  class Connections;  // the live connections and their threads

 private:
  bool process_and_close_socket(socket_t sock) override;
  void Serve(socket_t sock, const std::string& peer, std::uint64_t id);

  ServerBounds bounds_;
  Gate gate_;
  BodyBound bodyBound_;
  std::unique_ptr<Connections> connections_;
};

// The early answers of the front end, as bytes to send.
std::string PlainAnswer(int status, const std::string& text);

}  // namespace dacout::panel

#endif  // TOOLS_PANEL_BOUNDED_SERVER_H
