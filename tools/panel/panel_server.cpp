// The panel's HTTP server (cpp-httplib): the page, the state it polls, the
// commands it sends and the sample files it uploads, for one session.
//
// Safety: the server listens on 127.0.0.1 only. Every request must carry
// the panel's random token (the panel's cookie, or the X-Panel-Token
// header for scripts; the address dacout prints carries it as `?token=`,
// which the page's first load turns into the cookie and drops from the
// address), its one Host header must name 127.0.0.1 and the panel's port,
// and an Origin header, when the browser sends one, must be the panel's
// own origin; anything else is answered 403 before a byte of its body is
// read. So another local user, a web page in the same browser, or a
// DNS-rebound name cannot drive the board. The front end (BoundedServer)
// bounds every request's head, body and time, and the connections; an
// upload is held in memory only, so nothing of it outlives the panel.
//
// Every handler that touches the session holds one lock, so commands,
// state reads and the chunks of a playing sample file never interleave.
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

#include <httplib.h>

#include "emu/process_id.h"
#include "emu/shared_board.h"
#include "text/number_text.h"
#include "text/text_lines.h"
#include "tools/commands.h"
#include "tools/interrupt.h"
#include "tools/options.h"
#include "tools/panel/bounded_server.h"
#include "tools/panel/panel.h"
#include "tools/panel/panel_commands.h"
#include "tools/panel/panel_state.h"
#include "tools/panel/panel_trace.h"
#include "tools/player.h"
#include "tools/sample_formats.h"
#include "tools/samples.h"

namespace dacout {
extern const std::uint8_t kPanelHtml[];
extern const std::size_t kPanelHtmlSize;
extern const std::uint8_t kPanelScript[];
extern const std::size_t kPanelScriptSize;
extern const std::uint8_t kPanelStyle[];
extern const std::size_t kPanelStyleSize;
extern const std::uint8_t kPanelIcon[];
extern const std::size_t kPanelIconSize;
}  // namespace dacout

namespace dacout::panel {
namespace {

// The largest sample file the page may upload, and the largest body of
// any other request (a command's fields).
constexpr std::size_t kUploadBound = 16u << 20;
constexpr std::size_t kRequestBound = 64u << 10;
// Trace rows held, and rows sent to the page per refresh.
constexpr std::size_t kTraceRows = 5000;
// Limits one state answer to the newest 800 rows, even when the log holds its full 5000.
constexpr std::size_t kTraceRowsShown = 800;

// Copies by explicit size, so the data needs no terminating zero and may contain zero bytes.
std::string Embedded(const std::uint8_t* bytes, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

// Eight 32-bit draws give eight digits each, 64 hexadecimal digits in total. Digits come out
// lowest nibble first, so a word 0x1234ABCD becomes "dcba4321". StartPlay also uses the first
// eight digits of a fresh token to name its temporary folder.
std::string RandomToken() {
  std::random_device device;
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    std::uint32_t word = device();
    for (int n = 0; n < 8; ++n) {
      token += digits[word & 0xFu];
      word >>= 4;
    }
  }
  return token;
}

// SameText: a comparison whose time does not depend on where the texts
// differ, for the token.
bool SameText(const std::string& a, const std::string& b) {
  // Returns early on unequal lengths, which also keeps the loop below from reading past the end of
  // the shorter text. The panel's token has a fixed length, and a request without a token arrives
  // here as an empty string and is refused.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Collects the differing bits of all positions instead of stopping at the first difference; diff
  // stays 0 only when the texts are equal.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void SendJson(httplib::Response& res, const Json& json, int status = 200) {
  res.status = status;
  res.set_content(json.dump(), "application/json");
}

void SendError(httplib::Response& res, int status, const std::string& message) {
  SendJson(res, Json{{"ok", false}, {"error", message}}, status);
}

class Panel {
 public:
  Panel(Session& session, const PanelOptions& options)
      : session_(session),
        options_(options),
        token_(RandomToken()),
        server_(
            ServerBounds{}, [this](const RequestHead& head) { return Gate(head); },
            [](const RequestHead& head) { return head.path == "/api/play" ? kUploadBound : kRequestBound; }),
        trace_(kTraceRows) {}

  Outcome Run();

 private:
  GateAnswer Gate(const RequestHead& head) const;
  std::string CookieName() const { return "dacout-panel-" + std::to_string(port_); }
  void Routes();
  Json RunWords(const std::string& id, const std::vector<std::string>& words, int* httpStatus);
  Json OutcomeJson(const std::string& id, const Command& command, const Entry& entry,
                   const Outcome& ran) const;
  Json State(std::uint64_t traceSeen);
  void StartPlay(const httplib::Request& req, httplib::Response& res);
  void Play(std::vector<std::uint8_t> bytes, std::uint64_t step, std::string name);
  void TakeTrace();
  Json Samples();
  void Record(const std::string& id, const Json& outcome);

  Session& session_;
  PanelOptions options_;
  std::string token_;
  int port_ = 0;
  BoundedServer server_;
  std::mutex lock_;  // the session, the trace log, the outcomes, the play state
  TraceLog trace_;
  Json module_ = Json::object();    // the outcomes of info (and config) at start
  Json outcomes_ = Json::object();  // the last outcome of every command, by id
  std::uint64_t outcomeRevision_ = 0;
  Json last_ = nullptr;
  struct PlayState {
    bool active = false;
    std::string name;
    std::uint64_t total = 0;
    std::uint64_t sent = 0;
    std::uint32_t writes = 0;
    Json outcome = nullptr;
  } play_;
  // Where the panel's plays began: the board's sink run of their first
  // write, newest last, within a bound.
  struct PlayStart {
    std::uint64_t run;
    std::string name;
  };
  std::deque<PlayStart> playStarts_;
  std::thread player_;
  std::atomic<bool> cancelPlay_{false};
};

// Gate: Host, Origin and token, checked on the head of every request.
GateAnswer Panel::Gate(const RequestHead& head) const {
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  const auto forbidden = [](const std::string& why) { return GateAnswer{403, "403 forbidden: " + why}; };
  if (head.Header("host") != host) return forbidden("the Host header must be " + host);
  // Every Origin header, should a client send more than one.
  for (const auto& [name, value] : head.headers) {
    if (name == "origin" && value != "http://" + host)
      return forbidden("requests from another origin are refused");
  }
  // The token: the X-Panel-Token header, the cookie, or on the page's own
  // address the query that dacout printed.
  std::vector<std::string> offered;
  for (const auto& [name, value] : head.headers) {
    if (name == "x-panel-token") offered.push_back(value);
    if (name != "cookie") continue;
    const std::string key = CookieName() + "=";
    for (std::size_t at = 0; at < value.size();) {
      std::size_t end = value.find(';', at);
      if (end == std::string::npos) end = value.size();
      std::string pair = value.substr(at, end - at);
      pair.erase(0, pair.find_first_not_of(' '));
      if (pair.compare(0, key.size(), key) == 0) offered.push_back(pair.substr(key.size()));
      at = end + 1;
    }
  }
  if (head.path == "/") {
    for (std::size_t at = 0; at <= head.query.size();) {
      std::size_t end = head.query.find('&', at);
      if (end == std::string::npos) end = head.query.size();
      if (head.query.compare(at, 6, "token=") == 0)
        offered.push_back(head.query.substr(at + 6, end - at - 6));
      at = end + 1;
    }
  }
  bool matched = false;
  for (const std::string& token : offered) matched = SameText(token, token_) || matched;
  if (!matched) return forbidden("the panel's token is missing or wrong: open the address dacout printed");
  return GateAnswer{};
}

// TakeTrace: the session's own trace, or on a shared board the board's
// trace of every process (which holds the session's own entries too).
void Panel::TakeTrace() {
  std::vector<emu::TraceEntry> own = session_.TakeTrace();
  if (auto* shared = dynamic_cast<emu::SharedBoard*>(&session_.Board())) {
    std::uint64_t dropped = 0;
    std::vector<emu::SharedTraceEntry> entries = shared->SharedTrace(trace_.Next(), &dropped);
    trace_.AddShared(entries, dropped);
    return;
  }
  trace_.Add(own, emu::ProcessId());
}

// Samples: the record of the sample sink, as the board holds it: the kept
// bytes as FIFO words, and where each run of writes began.
Json Panel::Samples() {
  emu::Board& board = session_.Board();
  Json json = SamplesJson(board);
  std::uint64_t begun = 0;
  const std::vector<emu::SinkRun> runs = board.SinkRuns(&begun);
  const std::uint64_t firstRun = begun - runs.size();
  Json list = Json::array();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const emu::SinkRun& run = runs[i];
    Json one = {{"run", firstRun + i},  {"offset", run.offset}, {"bytes", run.bytes},
                {"writes", run.writes}, {"chunk", run.chunk},   {"pid", run.pid}};
    for (const PlayStart& play : playStarts_) {
      if (play.run == firstRun + i) one["play"] = play.name;
    }
    list.push_back(std::move(one));
  }
  json["runs"] = list;
  json["runsBegun"] = begun;
  json["kept"] = board.SampleBytesKept();
  json["pid"] = emu::ProcessId();
  return json;
}

// The caller must hold lock_. The map keeps one outcome per id, so a repeated command replaces its
// earlier outcome.
void Panel::Record(const std::string& id, const Json& outcome) {
  outcomes_[id] = outcome;
  last_ = outcome;
  ++outcomeRevision_;
}

Json Panel::OutcomeJson(const std::string& id, const Command& command, const Entry& entry,
                        const Outcome& ran) const {
  Json json = EntryJson(entry, ran);
  json["id"] = id;
  json["command"] = command.text;
  const int exit = CommandEnd(ran, entry).exitCode;
  json["exitCode"] = exit;
  json["ok"] = exit == kExitOk;
  json["lines"] = entry.lines;
  return json;
}

Json Panel::RunWords(const std::string& id, const std::vector<std::string>& words, int* httpStatus) {
  Expected<Command> parsed = ParseLine(words);
  if (!parsed) {
    *httpStatus = 400;
    return Json{{"ok", false}, {"id", id}, {"error", parsed.Error().message}};
  }
  const Command& command = *parsed;
  std::lock_guard<std::mutex> guard(lock_);
  Entry entry;
  entry.command = command.text;
  // A write of the form is a run of its own in the sink's log (not so
  // other commands, which may come between the chunks of a play).
  if (id == "write") session_.Board().StartSinkRun();
  const Outcome ran = command.action(session_, entry);
  TakeTrace();
  Json outcome = OutcomeJson(id, command, entry, ran);
  Record(id, outcome);
  *httpStatus = 200;
  return outcome;
}

Json Panel::State(std::uint64_t traceSeen) {
  std::lock_guard<std::mutex> guard(lock_);
  TakeTrace();  // whatever another process's view or a late pause left
  emu::Board& board = session_.Board();
  const emu::BoardConfig& config = board.Config();
  Json state = Json::object();
  state["service"] = session_.ServiceName();
  state["access"] = session_.Options().readOnly ? "read-only" : "normal";
  state["pid"] = emu::ProcessId();
  state["warnings"] = session_.InitWarnings();
  state["board"] = {{"name", session_.BoardName()},
                    {"shared", session_.BoardShared()},
                    {"config",
                     {{"mainBlock", config.mainBlock},
                      {"dacBlock", config.dacBlock},
                      {"fifoWidthBits", config.fifoWidthBits},
                      {"fifoDepth", config.fifoDepth},
                      {"pid", config.pid},
                      {"busyPolls", config.busyPolls},
                      {"sampleBound", config.sampleBound}}}};
  state["availability"] = {{"available", session_.SetupCaps().available},
                           {"attribute", session_.SetupCaps().attribute}};
  if (outcomes_.contains("caps") && outcomes_["caps"]["ok"].get<bool>()) {
    state["availability"] = outcomes_["caps"]["result"];
  }
  state["module"] = module_;
  state["blocks"] = BlocksJson(board);
  state["chip"] = ChipJson(board);
  state["sink"] = SinkJson(board);
  state["play"] = {{"active", play_.active}, {"name", play_.name},     {"total", play_.total},
                   {"sent", play_.sent},     {"writes", play_.writes}, {"outcome", play_.outcome}};
  state["outcomes"] = outcomes_;
  state["outcomeRevision"] = outcomeRevision_;
  state["last"] = last_;
  state["traceRevision"] = trace_.Revision();
  if (traceSeen != trace_.Revision()) {
    state["trace"] = {{"rows", trace_.NewestFirst(kTraceRowsShown)},
                      {"held", trace_.Size()},
                      {"dropped", trace_.Dropped()}};
  }
  return state;
}

void Panel::StartPlay(const httplib::Request& req, httplib::Response& res) {
  if (session_.Options().readOnly) {
    SendError(res, 403, "the panel is read-only: playing writes to the board");
    return;
  }
  if (req.body.empty()) {
    SendError(res, 400, "the sample file is empty");
    return;
  }
  const std::string name = req.has_param("name") ? req.get_param_value("name") : "upload.bin";
  std::uint64_t chunk = 0;
  if (req.has_param("chunk") && !req.get_param_value("chunk").empty()) {
    if (!emu::ParseUnsigned(req.get_param_value("chunk"), UINT64_MAX, &chunk)) {
      SendError(res, 400, "chunk: not a number of bytes");
      return;
    }
    if (const Outcome fits = CheckChunk(chunk); !fits) {
      SendError(res, 400, "chunk: " + fits.message);
      return;
    }
  }
  // The sample options of `play`, checked as play checks them.
  SampleOptions options;
  auto param = [&req](const char* key) {
    return req.has_param(key) ? req.get_param_value(key) : std::string();
  };
  options.format = param("format");
  options.endian = param("endian");
  options.offsetBinary = param("offsetBinary") == "1";
  for (const auto& [key, target] : {std::pair<const char*, std::uint32_t*>{"word", &options.word},
                                    {"column", &options.column},
                                    {"channel", &options.channel}}) {
    const std::string text = param(key);
    std::uint64_t value = 0;
    if (!text.empty() && (!emu::ParseUnsigned(text, 0xFFFFFFFFu, &value) || value == 0)) {
      SendError(res, 400, std::string(key) + ": give a number from 1");
      return;
    }
    *target = static_cast<std::uint32_t>(value);
  }
  if (options.word != 0 && options.word != 8 && options.word != 16 && options.word != 24 &&
      options.word != 32) {
    SendError(res, 400, "word: 8, 16, 24 or 32 bits");
    return;
  }
  const Expected<SampleFormat> format = ChooseFormat(name, options);
  if (!format) {
    SendError(res, 400, format.Error().message);
    return;
  }
  std::vector<std::uint8_t> bytes;
  SampleFile samples;
  const bool rawBytes = *format == SampleFormat::Raw && options.word == 0;
  if (rawBytes) {
    bytes.assign(req.body.begin(), req.body.end());
  } else if (Expected<SampleFile> decoded = DecodeSamples(req.body, name, *format, options); decoded) {
    samples = std::move(*decoded);
  } else {
    SendError(res, 400, decoded.Error().message);
    return;
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (play_.active) {
    SendError(res, 409, "a sample file is playing already");
    return;
  }
  if (Outcome ready = session_.EnsureService(); !ready) {
    SendError(res, 409, ready.message);
    return;
  }
  const emu::BoardConfig& config = session_.Board().Config();
  if (!rawBytes) {
    Expected<std::vector<std::uint8_t>> packed = PackSamples(samples, config.fifoWidthBits);
    if (!packed) {
      SendError(res, 400, packed.Error().message);
      return;
    }
    bytes = std::move(*packed);
  }
  const std::uint64_t step = ChunkStep(config, chunk);
  if (player_.joinable()) player_.join();
  play_ = PlayState{};
  play_.active = true;
  play_.name = name;
  play_.total = bytes.size();
  cancelPlay_ = false;
  player_ = std::thread(&Panel::Play, this, std::move(bytes), step, name);
  SendJson(res, Json{{"ok", true}, {"bytes", play_.total}, {"chunk", step}}, 202);
}

void Panel::Play(std::vector<std::uint8_t> bytes, std::uint64_t step, std::string name) {
  {
    // The board's sink log marks where this play began.
    std::lock_guard<std::mutex> guard(lock_);
    emu::Board& board = session_.Board();
    board.StartSinkRun();
    std::uint64_t begun = 0;
    board.SinkRuns(&begun);
    playStarts_.push_back(PlayStart{begun, name});
    if (playStarts_.size() > emu::kSinkRunLog) playStarts_.pop_front();
  }
  MemorySource source(bytes);
  PlayHooks hooks;
  hooks.lock = &lock_;
  hooks.stop = [this] { return cancelPlay_.load(); };
  hooks.wrote = [this](std::uint64_t sent, std::uint32_t writes) {
    play_.sent = sent;
    play_.writes = writes;
    TakeTrace();
  };
  Entry entry;
  entry.command = "play " + name;
  const PlayOutcome outcome = PlayChunks(session_, source, step, hooks, entry);
  std::lock_guard<std::mutex> guard(lock_);
  entry.result = PlayResult(name, outcome, session_.Board());
  entry.lines.push_back(PlaySummary(outcome));
  Command command;
  command.text = entry.command;
  const Json json = OutcomeJson("play", command, entry, outcome.ended);
  play_.active = false;
  play_.outcome = json;
  Record("play", json);
}

void Panel::Routes() {
  server_.set_default_headers(
      {{"Cache-Control", "no-store"},
       {"Referrer-Policy", "no-referrer"},
       {"X-Content-Type-Options", "nosniff"},
       {"X-Frame-Options", "DENY"},
       {"Content-Security-Policy", "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'"}});
  server_.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.has_param("token")) {
      // The address dacout printed: the token becomes a cookie of this
      // port's panel that scripts of the page cannot read, and leaves the
      // address bar and the history.
      res.set_header("Set-Cookie", CookieName() + "=" + token_ + "; HttpOnly; SameSite=Strict; Path=/");
      res.set_redirect("/", 303);
      return;
    }
    res.set_content(Embedded(kPanelHtml, kPanelHtmlSize), "text/html; charset=utf-8");
  });
  server_.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(Embedded(kPanelIcon, kPanelIconSize), "image/svg+xml");
  });
  server_.Get("/panel.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(Embedded(kPanelScript, kPanelScriptSize), "text/javascript; charset=utf-8");
  });
  server_.Get("/panel.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(Embedded(kPanelStyle, kPanelStyleSize), "text/css; charset=utf-8");
  });
  server_.Get("/api/commands", [this](const httplib::Request&, httplib::Response& res) {
    SendJson(res, Json{{"readOnly", session_.Options().readOnly},
                       {"commands", CommandsJson(session_.Options().readOnly)}});
  });
  server_.Get("/api/state", [this](const httplib::Request& req, httplib::Response& res) {
    std::uint64_t seen = 0;
    if (req.has_param("trace")) emu::ParseUnsigned(req.get_param_value("trace"), UINT64_MAX, &seen);
    SendJson(res, State(seen));
  });
  server_.Get("/api/samples", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> guard(lock_);
    SendJson(res, Samples());
  });
  server_.Post("/api/samples/clear", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> guard(lock_);
    if (play_.active) {
      SendError(res, 409, "a sample file is playing: stop it before you clear the record");
      return;
    }
    session_.Board().ClearSamples();
    playStarts_.clear();
    SendJson(res, Json{{"ok", true}});
  });
  server_.Get("/api/trace.txt", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> guard(lock_);
    TakeTrace();
    res.set_header("Content-Disposition", "attachment; filename=\"dacout-trace.txt\"");
    res.set_content(trace_.Text(), "text/plain; charset=utf-8");
  });
  server_.Post("/api/trace/clear", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> guard(lock_);
    TakeTrace();
    trace_.Clear();
    SendJson(res, Json{{"ok", true}});
  });
  server_.Post("/api/command", [this](const httplib::Request& req, httplib::Response& res) {
    Json body;
    try {
      body = Json::parse(req.body);
    } catch (const Json::parse_error&) {
      SendError(res, 400, "the request is not JSON");
      return;
    }
    if (!body.is_object() || !body.contains("id") || !body["id"].is_string()) {
      SendError(res, 400, "the request names no command");
      return;
    }
    const std::string id = body["id"].get<std::string>();
    std::vector<std::string> words;
    {
      const host::CommandRow* command = FindCommand(id);
      if (command == nullptr) {
        SendError(res, 400, "unknown command '" + host::Shown(id) + "'");
        return;
      }
      if (session_.Options().readOnly && !command->readOnly) {
        SendError(res, 403, "the panel is read-only: " + host::Shown(id) + " is not a reading command");
        return;
      }
      std::map<std::string, std::string> values;
      if (body.contains("fields")) {
        if (!body["fields"].is_object()) {
          SendError(res, 400, "fields: give an object of field names and values");
          return;
        }
        for (const auto& [name, value] : body["fields"].items()) {
          if (!value.is_string()) {
            SendError(res, 400, "field " + host::Shown(name) + ": give the value as text");
            return;
          }
          values[name] = value.get<std::string>();
        }
      }
      Expected<std::vector<std::string>> checked = CheckRequest(*command, values);
      if (!checked) {
        SendError(res, 400, checked.Error().message);
        return;
      }
      words = std::move(*checked);
    }
    int status = 200;
    const Json outcome = RunWords(id, words, &status);
    SendJson(res, outcome, status);
  });
  server_.Post("/api/play",
               [this](const httplib::Request& req, httplib::Response& res) { StartPlay(req, res); });
  server_.Post("/api/play/stop", [this](const httplib::Request&, httplib::Response& res) {
    cancelPlay_ = true;
    SendJson(res, Json{{"ok", true}});
  });
}

Outcome Panel::Run() {
  if (session_.Out().Json()) {
    session_.Out().Error("panel: --json does not apply: the panel shows its results in the browser");
    return Outcome::Reported(kExitUsage);
  }
  // The port first, so that a port in use costs no module set-up.
  server_.set_payload_max_length(kUploadBound);
  // The library's default also sets SO_REUSEPORT, with which a second panel
  // binds the same port and the kernel splits the browser's requests
  // between the two (each refusing the other's token). SO_REUSEADDR alone
  // still lets a panel take a port that an ended one left in TIME_WAIT.
  server_.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
  });
  port_ = options_.port == 0 ? server_.bind_to_any_port("127.0.0.1")
                             : (server_.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
  if (port_ <= 0) {
    session_.Out().Error("cannot listen on 127.0.0.1" +
                         (options_.port == 0 ? std::string() : ":" + std::to_string(options_.port)) +
                         " (is the port in use?)");
    return Outcome::Reported(kExitEnvironment);
  }
  // The panel shows the trace whether or not --trace was given.
  if (Outcome opened = session_.OpenBoard(); !opened) return opened;
  session_.Board().KeepTrace(true);
  if (Outcome ready = session_.EnsureModule(); !ready) return ready;
  {
    std::lock_guard<std::mutex> guard(lock_);
    TakeTrace();
    // What the page shows of the module: the outcomes of the tool's own
    // reading commands, so that it says the same as they do.
    for (const char* name : {"info", "config"}) {
      Expected<Command> parsed = ParseLine({name});
      if (!parsed) continue;  // a command this build lacks
      const Command& command = *parsed;
      Entry entry;
      const Outcome ran = command.action(session_, entry);
      TakeTrace();
      module_[name] = OutcomeJson(name, command, entry, ran);
    }
  }
  Routes();
  std::cout << "dacout panel: http://127.0.0.1:" << port_ << "/?token=" << token_ << '\n'
            << "dacout panel: module on the " << session_.BoardName() << " board, service "
            << session_.ServiceName() << (session_.Options().readOnly ? ", read-only" : "")
            << "; Ctrl-C ends the panel" << std::endl;
  // Ctrl-C and SIGTERM only set the tool's interrupt flag; this thread
  // sees it and stops the server, and the run then ends in order.
  std::atomic<bool> served{false};
  std::thread watcher([this, &served] {
    while (!served.load() && !Interrupted()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancelPlay_ = true;
    server_.Stop();
  });
  const bool listened = server_.Listen();
  served = true;
  watcher.join();
  if (player_.joinable()) player_.join();
  std::cout << "dacout panel: stopped" << std::endl;
  if (!listened && !Interrupted()) {
    session_.Out().Error("the panel's server stopped unexpectedly");
    return Outcome::Reported(kExitEnvironment);
  }
  return Outcome::Ok();
}

}  // namespace

bool Available() { return true; }

Outcome RunPanel(Session& session, const PanelOptions& options) {
  Panel panel(session, options);
  return panel.Run();
}

}  // namespace dacout::panel
