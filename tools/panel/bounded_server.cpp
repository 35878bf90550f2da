#include "tools/panel/bounded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <list>
#include <thread>

namespace dacout::panel {
namespace {

using Clock = std::chrono::steady_clock;

// How long an early answer waits for the client to stop sending before the
// socket closes: closing with unread bytes would reset the connection and
// the client might never see the answer.
constexpr auto kDrainTime = std::chrono::seconds(2);
// The longest line of a chunked body's framing (size and extensions, or a
// trailer).
constexpr std::size_t kChunkLineBytes = 1024;

const char* ReasonPhrase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

int Milliseconds(Clock::duration duration) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 60000));
}

// WaitReadable: whether `sock` has bytes (or an end) within `ms`.
bool WaitReadable(socket_t sock, int ms) {
  pollfd one{sock, POLLIN, 0};
  int rc;
  do rc = ::poll(&one, 1, ms);
  while (rc < 0 && errno == EINTR);
  return rc > 0;
}

bool SendAll(socket_t sock, const char* data, std::size_t size, std::chrono::milliseconds idle) {
  while (size > 0) {
    pollfd one{sock, POLLOUT, 0};
    int rc;
    do rc = ::poll(&one, 1, static_cast<int>(idle.count()));
    while (rc < 0 && errno == EINTR);
    if (rc <= 0) return false;
    const ssize_t sent = ::send(sock, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Drain: reads and drops what the client still sends, for a short time.
void Drain(socket_t sock) {
  ::shutdown(sock, SHUT_WR);
  const auto end = Clock::now() + kDrainTime;
  char scrap[16384];
  while (Clock::now() < end && WaitReadable(sock, Milliseconds(end - Clock::now()))) {
    const ssize_t got = ::recv(sock, scrap, sizeof scrap, 0);
    if (got <= 0) break;
  }
}

std::string PeerAddress(socket_t sock) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &size) != 0) return "";
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
  }
  return text;
}

// Failure: an answer the front end gives itself.
struct Failure {
  int status = 0;
  std::string text;
};

// Input: the bytes of one connection, read with a deadline or an idle bound.
class Input {
 public:
  Input(socket_t sock, std::string already) : sock_(sock), buffer_(std::move(already)) {}

  // Line: the next line ending in CRLF (without it), at most `limit` bytes.
  bool Line(std::size_t limit, std::chrono::milliseconds idle, std::string* line, Failure* failure) {
    for (;;) {
      const auto end = buffer_.find("\r\n", at_);
      if (end != std::string::npos) {
        if (end - at_ > limit) break;
        *line = buffer_.substr(at_, end - at_);
        at_ = end + 2;
        Compact();
        return true;
      }
      if (buffer_.size() - at_ > limit) break;
      if (!Fill(idle, failure)) return false;
    }
    *failure = {400, "a line of the chunked body is too long"};
    return false;
  }

  // Take: `count` bytes appended to *out.
  bool Take(std::size_t count, std::chrono::milliseconds idle, std::string* out, Failure* failure) {
    while (count > 0) {
      if (at_ == buffer_.size() && !Fill(idle, failure)) return false;
      const std::size_t here = std::min(count, buffer_.size() - at_);
      out->append(buffer_, at_, here);
      at_ += here;
      count -= here;
      Compact();
    }
    return true;
  }

 private:
  bool Fill(std::chrono::milliseconds idle, Failure* failure) {
    if (!WaitReadable(sock_, static_cast<int>(idle.count()))) {
      *failure = {408, "the body did not arrive in time"};
      return false;
    }
    char chunk[65536];
    const ssize_t got = ::recv(sock_, chunk, sizeof chunk, 0);
    if (got <= 0) {
      *failure = {400, "the connection ended inside the body"};
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
  void Compact() {
    if (at_ == buffer_.size()) {
      buffer_.clear();
      at_ = 0;
    }
  }

  socket_t sock_;
  std::string buffer_;
  std::size_t at_ = 0;
};

// ReadHead: the request line and headers, within the bounds; *rest gets
// the bytes after them that arrived with them.
bool ReadHead(socket_t sock, const ServerBounds& bounds, Clock::time_point deadline, std::string* head,
              std::string* rest, Failure* failure) {
  std::string buffer;
  char chunk[4096];
  std::size_t searched = 0;
  for (;;) {
    const auto end = buffer.find("\r\n\r\n", searched);
    if (end != std::string::npos) {
      *head = buffer.substr(0, end + 2);
      *rest = buffer.substr(end + 4);
      return true;
    }
    searched = buffer.size() < 3 ? 0 : buffer.size() - 3;
    if (buffer.size() >= bounds.headBytes) {
      *failure = {431,
                  "the request's headers are longer than " + std::to_string(bounds.headBytes) + " bytes"};
      return false;
    }
    const auto now = Clock::now();
    if (now >= deadline || !WaitReadable(sock, Milliseconds(deadline - now))) {
      *failure = {408, "the request's headers did not arrive in time"};
      return false;
    }
    const std::size_t room = std::min(sizeof chunk, bounds.headBytes - buffer.size());
    const ssize_t got = ::recv(sock, chunk, room, 0);
    if (got <= 0) {
      failure->status = 0;  // the client went: nothing to answer
      return false;
    }
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

bool ParseHead(const std::string& text, const ServerBounds& bounds, RequestHead* head, Failure* failure) {
  std::size_t at = text.find("\r\n");
  const std::string requestLine = text.substr(0, at);
  const auto space1 = requestLine.find(' ');
  const auto space2 = requestLine.rfind(' ');
  if (space1 == std::string::npos || space1 == space2 || space1 == 0) {
    *failure = {400, "the request line is not METHOD TARGET VERSION"};
    return false;
  }
  head->method = requestLine.substr(0, space1);
  head->target = requestLine.substr(space1 + 1, space2 - space1 - 1);
  const std::string version = requestLine.substr(space2 + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    *failure = {400, "the request's version is not HTTP/1.0 or HTTP/1.1"};
    return false;
  }
  if (head->target.empty() || head->target[0] != '/') {
    *failure = {400, "the request's target is not a path"};
    return false;
  }
  const auto question = head->target.find('?');
  head->path = head->target.substr(0, question);
  head->query = question == std::string::npos ? "" : head->target.substr(question + 1);
  at += 2;
  while (at < text.size()) {
    const auto end = text.find("\r\n", at);
    const std::string line = text.substr(at, end - at);
    at = end + 2;
    if (head->headers.size() >= bounds.headerCount) {
      *failure = {431, "the request has more than " + std::to_string(bounds.headerCount) + " headers"};
      return false;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0 || line[0] == ' ' || line[0] == '\t' ||
        line.find_first_of(" \t") < colon) {
      *failure = {400, "a header line is not NAME: VALUE"};
      return false;
    }
    head->headers.emplace_back(Lower(line.substr(0, colon)), Trimmed(line.substr(colon + 1)));
  }
  return true;
}

std::size_t Count(const RequestHead& head, const std::string& name) {
  return static_cast<std::size_t>(
      std::count_if(head.headers.begin(), head.headers.end(),
                    [&name](const auto& header) { return header.first == name; }));
}

// CheckFraming: the headers that say where the request ends, and Host.
bool CheckFraming(const RequestHead& head, Failure* failure) {
  if (Count(head, "host") != 1) {
    *failure = {400, "the request must carry exactly one Host header"};
    return false;
  }
  const std::size_t lengths = Count(head, "content-length");
  const std::size_t encodings = Count(head, "transfer-encoding");
  if (lengths > 1 || (lengths == 1 && encodings > 0)) {
    *failure = {400, "the request's length is given more than once"};
    return false;
  }
  if (encodings > 1 || (encodings == 1 && Lower(head.Header("transfer-encoding")) != "chunked")) {
    *failure = {501, "the only transfer encoding taken is chunked"};
    return false;
  }
  if (lengths == 1) {
    const std::string length = head.Header("content-length");
    if (length.empty() || length.size() > 18 || length.find_first_not_of("0123456789") != std::string::npos) {
      *failure = {400, "the Content-Length header is not a number"};
      return false;
    }
  }
  return true;
}

bool ReadChunked(Input& input, std::size_t bound, const ServerBounds& bounds, std::string* body,
                 Failure* failure) {
  for (;;) {
    std::string line;
    if (!input.Line(kChunkLineBytes, bounds.bodyIdle, &line, failure)) return false;
    const std::string size = Trimmed(line.substr(0, line.find(';')));
    if (size.empty() || size.size() > 15 ||
        size.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      *failure = {400, "a chunk's size is not a hexadecimal number"};
      return false;
    }
    // Up to 60 bits: compared with the bound before it is narrowed to a
    // size, which on a 32-bit build is narrower than the number.
    const std::uint64_t count = std::stoull(size, nullptr, 16);
    if (count == 0) break;
    if (count > bound - body->size()) {
      *failure = {413, "the body is larger than " + std::to_string(bound) + " bytes"};
      return false;
    }
    if (!input.Take(static_cast<std::size_t>(count), bounds.bodyIdle, body, failure)) return false;
    std::string end;
    if (!input.Line(kChunkLineBytes, bounds.bodyIdle, &end, failure)) return false;
    if (!end.empty()) {
      *failure = {400, "a chunk is longer than its size says"};
      return false;
    }
  }
  // Trailers, as bounded as headers; they are dropped.
  for (std::size_t trailers = 0;; ++trailers) {
    std::string line;
    if (!input.Line(kChunkLineBytes, bounds.bodyIdle, &line, failure)) return false;
    if (line.empty()) return true;
    if (trailers >= bounds.headerCount) {
      *failure = {431, "the body has too many trailers"};
      return false;
    }
  }
}

// MemoryStream: what the library reads (the request as the front end
// rebuilt it) and the socket it writes its answer to.
class MemoryStream : public httplib::Stream {
 public:
  MemoryStream(socket_t sock, std::string head, std::string body, std::string peer,
               std::chrono::milliseconds writeIdle)
      : sock_(sock),
        head_(std::move(head)),
        body_(std::move(body)),
        peer_(std::move(peer)),
        writeIdle_(writeIdle) {}

  bool is_readable() const override { return at_ < head_.size() + body_.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    std::size_t done = 0;
    while (done < size && at_ < head_.size() + body_.size()) {
      const bool inHead = at_ < head_.size();
      const std::string& part = inHead ? head_ : body_;
      const std::size_t offset = inHead ? at_ : at_ - head_.size();
      const std::size_t here = std::min(size - done, part.size() - offset);
      std::copy_n(part.data() + offset, here, ptr + done);
      done += here;
      at_ += here;
    }
    return static_cast<ssize_t>(done);
  }
  ssize_t write(const char* ptr, size_t size) override {
    return SendAll(sock_, ptr, size, writeIdle_) ? static_cast<ssize_t>(size) : -1;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = peer_;
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  socket_t socket() const override { return sock_; }

 private:
  socket_t sock_;
  std::string head_;
  std::string body_;
  std::size_t at_ = 0;
  std::string peer_;
  std::chrono::milliseconds writeIdle_;
};

}  // namespace

std::string RequestHead::Header(const std::string& lowerName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerName) return value;
  }
  return "";
}

bool RequestHead::Has(const std::string& lowerName) const { return Count(*this, lowerName) > 0; }

std::string PlainAnswer(int status, const std::string& text) {
  const std::string body = text + "\n";
  return "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
         "X-Content-Type-Options: nosniff\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Connections: the live connections (for the bounds and for Stop) and the
// threads that serve them.
class BoundedServer::Connections {
 public:
  explicit Connections(const ServerBounds& bounds) : bounds_(bounds) {}

  // Admit: an id for the new connection, or 0 when it is refused.
  std::uint64_t Admit(socket_t sock, const std::string& peer) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) return 0;
    std::map<std::string, std::size_t> perPeer;
    for (const Live& live : live_) ++perPeer[live.peer];
    if (perPeer[peer] >= bounds_.perClient && !EvictOldestWaiting(peer)) return 0;
    if (live_.size() >= bounds_.connections) {
      std::string busiest;
      std::size_t most = 0;
      for (const auto& [address, count] : perPeer) {
        if (count > most) {
          most = count;
          busiest = address;
        }
      }
      if (!EvictOldestWaiting(busiest) && !EvictOldestWaiting("")) return 0;
    }
    live_.push_back(Live{++nextId_, sock, peer, true});
    return nextId_;
  }
  // PastHead: the connection sent its head and is no longer evicted.
  void PastHead(std::uint64_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    for (Live& live : live_) {
      if (live.id == id) live.waiting = false;
    }
  }
  void Leave(std::uint64_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    live_.remove_if([id](const Live& live) { return live.id == id; });
  }
  void StopAll() {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    for (const Live& live : live_) ::shutdown(live.sock, SHUT_RDWR);
  }

  // The thread bookkeeping of the task queue.
  void ThreadStarted() {
    std::lock_guard<std::mutex> guard(lock_);
    ++threads_;
  }
  void ThreadEnded() {
    std::lock_guard<std::mutex> guard(lock_);
    --threads_;
    ended_.notify_all();
  }
  void WaitForThreads() {
    std::unique_lock<std::mutex> guard(lock_);
    ended_.wait(guard, [this] { return threads_ == 0; });
  }

 private:
  struct Live {
    std::uint64_t id;
    socket_t sock;
    std::string peer;
    bool waiting;  // still sending its head
  };

  // Closes the oldest connection of `peer` (any peer when empty) that is
  // still sending its head; its thread sees the end and closes it.
  bool EvictOldestWaiting(const std::string& peer) {
    for (auto live = live_.begin(); live != live_.end(); ++live) {
      if (live->waiting && (peer.empty() || live->peer == peer)) {
        ::shutdown(live->sock, SHUT_RDWR);
        live_.erase(live);
        return true;
      }
    }
    return false;
  }

  ServerBounds bounds_;
  std::mutex lock_;
  std::condition_variable ended_;
  std::list<Live> live_;  // oldest first
  std::uint64_t nextId_ = 0;
  std::size_t threads_ = 0;
  bool stopping_ = false;
};

namespace {

// A thread for every connection; the bound on connections bounds them.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  explicit ThreadPerConnection(BoundedServer::Connections& connections) : connections_(connections) {}
  void enqueue(std::function<void()> fn) override {
    connections_.ThreadStarted();
    try {
      std::thread([this, fn = std::move(fn)] {
        fn();
        connections_.ThreadEnded();
      }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the connection is served here, its time
      // bounded like any other.
      fn();
      connections_.ThreadEnded();
    }
  }
  void shutdown() override { connections_.WaitForThreads(); }

 private:
  BoundedServer::Connections& connections_;
};

}  // namespace

BoundedServer::BoundedServer(const ServerBounds& bounds, Gate gate, BodyBound bodyBound)
    : bounds_(bounds),
      gate_(std::move(gate)),
      bodyBound_(std::move(bodyBound)),
      connections_(std::make_unique<Connections>(bounds)) {
  new_task_queue = [this] { return new ThreadPerConnection(*connections_); };
}

BoundedServer::~BoundedServer() = default;

bool BoundedServer::Listen() {
  ::listen(svr_sock_, SOMAXCONN);
  return listen_after_bind();
}

void BoundedServer::Stop() {
  connections_->StopAll();
  stop();
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
  const std::string peer = PeerAddress(sock);
  const std::uint64_t id = connections_->Admit(sock, peer);
  if (id == 0) {
    const std::string answer = PlainAnswer(503, "too many connections to the panel: try again");
    SendAll(sock, answer.data(), answer.size(), std::chrono::milliseconds(200));
  } else {
    Serve(sock, peer, id);
    connections_->Leave(id);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return true;
}

void BoundedServer::Serve(socket_t sock, const std::string& peer, std::uint64_t id) {
  const auto deadline = Clock::now() + bounds_.headTime;
  std::string headText;
  std::string rest;
  Failure failure;
  RequestHead head;
  head.peer = peer;
  // An early answer, then what the client still sends is dropped.
  const auto refuse = [sock](const Failure& why) {
    if (why.status == 0) return;  // the client went
    const std::string answer = PlainAnswer(
        why.status, std::to_string(why.status) + " " + ReasonPhrase(why.status) + ": " + why.text);
    if (SendAll(sock, answer.data(), answer.size(), std::chrono::milliseconds(1000))) Drain(sock);
  };
  if (!ReadHead(sock, bounds_, deadline, &headText, &rest, &failure) ||
      !ParseHead(headText, bounds_, &head, &failure) || !CheckFraming(head, &failure)) {
    refuse(failure);
    return;
  }
  connections_->PastHead(id);
  const GateAnswer gate = gate_(head);
  if (gate.status != 0) {
    const std::string answer = PlainAnswer(gate.status, gate.text);
    if (SendAll(sock, answer.data(), answer.size(), std::chrono::milliseconds(1000))) Drain(sock);
    return;
  }
  const std::size_t bound = bodyBound_(head);
  const bool chunked = head.Has("transfer-encoding");
  // Up to 18 digits (checked with the head): compared with the bound as
  // 64 bits, so that a 32-bit build does not cut a large length short.
  std::uint64_t declared = 0;
  if (head.Has("content-length")) declared = std::stoull(head.Header("content-length"));
  if (declared > bound) {
    refuse({413, "the body is larger than " + std::to_string(bound) + " bytes"});
    return;
  }
  if ((chunked || declared > 0) && Lower(head.Header("expect")) == "100-continue") {
    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    if (!SendAll(sock, kContinue, sizeof kContinue - 1, bounds_.bodyIdle)) return;
  }
  Input input(sock, std::move(rest));
  std::string body;
  if (chunked) {
    // Room for the whole bound at once: pages are only taken as bytes
    // arrive, and no reallocation holds two copies while the body grows.
    body.reserve(bound);
    if (!ReadChunked(input, bound, bounds_, &body, &failure)) {
      refuse(failure);
      return;
    }
  } else if (declared > 0) {
    const auto length = static_cast<std::size_t>(declared);  // within the bound, so within a size
    body.reserve(length);
    if (!input.Take(length, bounds_.bodyIdle, &body, &failure)) {
      refuse(failure);
      return;
    }
  }
  // The request as the library reads it: the body decoded, its length
  // declared, one request on the connection.
  std::string rebuilt = headText.substr(0, headText.find("\r\n") + 2);
  for (const auto& [name, value] : head.headers) {
    if (name == "content-length" || name == "transfer-encoding" || name == "expect" || name == "connection" ||
        name == "keep-alive") {
      continue;
    }
    rebuilt += name + ": " + value + "\r\n";
  }
  rebuilt += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  MemoryStream stream(sock, std::move(rebuilt), std::move(body), peer, bounds_.bodyIdle);
  bool closed = false;
  process_request(stream, /*close_connection=*/true, closed, [](httplib::Request&) {});
}

}  // namespace dacout::panel
