// The commands that speak to the module as a whole, and the ones that run
// several commands: info, caps, run, play, demo.
#include <cstring>

#include "tools/commands.h"
#include "tools/options.h"
#include "tools/progress.h"
#include "tools/samples.h"
#include "tools/script.h"
#include "tools/svg_plot.h"

namespace dacout {
namespace {

std::string Trimmed(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

std::string OneLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

void AddInfo(CommandSet& set, CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "info", "The module's identity text, type, version, information record and services");
  sub->footer(Example({"dacout info", "dacout --init examples/dacout.ini info"}));
  set.Add(sub, [](Command* command, BuildError*) {
    command->text = "info";
    command->action = [](Session& session, Entry& entry) {
      if (int rc = session.EnsureModule(); rc != kExitOk) return rc;
      host::DacModule& dac = session.Dac();
      std::string identity = session.IdentityText();
      if (session.HasRecords()) {
        // SIDE_initData writes no identity text: a second module, made from
        // the same identification data alone, tells it.
        host::DacModule probe(session.Driver());
        const void* idData = session.Options().noIdImage ? nullptr : session.Image().bytes.data();
        if (probe.Create(idData, nullptr, &identity) < 0 && !probe.Created()) identity.clear();
        probe.Destroy();
      }
      session.Board().Mark("SIDE_CMD_GETINFO");
      SideInfo info{};
      info.size = sizeof info;
      std::int32_t status = dac.GetInfo(&info);
      std::uint32_t version[2] = {0, 0};
      session.Board().Mark("SIDE_CMD_GETVERSION");
      const std::int32_t versionStatus = dac.GetVersion(version);
      std::vector<ServiceListEntry> services;
      session.Board().Mark("SIDE_CMD_GETSERVICES");
      const std::int32_t listStatus = dac.ListServices(&services);
      for (std::int32_t other : {versionStatus, listStatus}) {
        if (status >= 0 && other < 0) status = other;
      }
      entry.hasStatus = true;
      entry.status = status;
      entry.result["identity"] = identity;
      entry.result["type"] = session.ModuleType();
      entry.result["info"] = {{"type", info.type},
                              {"product", Trimmed(info.product, sizeof info.product)},
                              {"version", {info.version[0], info.version[1]}}};
      entry.result["version"] = {version[0], version[1]};
      Json list = Json::array();
      for (const ServiceListEntry& service : services) {
        list.push_back({{"name", Trimmed(service.name, sizeof service.name)},
                        {"attribute", service.attribute},
                        {"serviceIndex", service.serviceIndex}});
      }
      entry.result["services"] = list;
      entry.lines.push_back("identity:  " + (identity.empty() ? std::string("(none)") : OneLine(identity)));
      entry.lines.push_back("type:      " + Hex(static_cast<std::uint32_t>(session.ModuleType())) +
                            (session.HasRecords() ? " (SIDE_initData)" : " (SIDE_initAuto)"));
      entry.lines.push_back("info:      type " + Hex(info.type) + ", product " +
                            Trimmed(info.product, sizeof info.product) + ", version " +
                            Hex(info.version[0]) + " " + Hex(info.version[1]));
      entry.lines.push_back("version:   " + Hex(version[0]) + " " + Hex(version[1]));
      for (const ServiceListEntry& service : services) {
        entry.lines.push_back("service:   " + Trimmed(service.name, sizeof service.name) +
                              ", attribute " + Hex(service.attribute) + ", index " +
                              std::to_string(service.serviceIndex));
      }
      return kExitOk;
    };
    return true;
  });
}

void AddCaps(CommandSet& set, CLI::App& app) {
  CLI::App* sub = app.add_subcommand("caps", "Ask the DAC service for its availability (SVC_CMD_GETCAPS)");
  sub->footer(Example({"dacout caps"}));
  set.Add(sub, [](Command* command, BuildError*) {
    command->text = "caps";
    command->action = [](Session& session, Entry& entry) {
      host::Caps caps;
      const int rc = RunDac(session, entry, SVC_CMD_GETCAPS,
                            [&caps](const host::DacModule& dac) { return dac.GetCaps(&caps); });
      if (rc == kExitOk && Succeeded(entry)) {
        entry.result["available"] = caps.available;
        entry.result["attribute"] = caps.attribute;
        entry.lines.push_back("available: " + std::to_string(caps.available) + ", attribute " +
                              Hex(caps.attribute));
      }
      return rc;
    };
    return true;
  });
}

// RunAll: runs commands in order and stops at the first that fails; a
// warning does not stop the run but sets the exit code.
int RunAll(Session& session, const std::vector<Command>& commands, bool echo) {
  int result = kExitOk;
  for (const Command& command : commands) {
    if (echo) session.Out().Line("$ dacout " + command.text);
    const int rc = Execute(session, command);
    if (rc == kExitWarning) result = kExitWarning;
    if (rc != kExitOk && rc != kExitWarning) return rc;
  }
  return result;
}

void AddRun(CommandSet& set, CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "run", "Run a script of commands on one module: one command per line, '#' comments");
  auto file = std::make_shared<std::string>();
  sub->add_option("FILE", *file, "the script")->required();
  sub->footer(Example({"dacout --trace run examples/session.txt"}) +
              "\nEvery line is checked before the first one runs; the run stops at the first failure.");
  set.Add(sub, [file](Command* command, BuildError* error) {
    std::vector<ScriptLine> lines;
    error->showUsage = false;  // from here on, what is wrong is the script
    if (!ReadScript(*file, &lines, &error->message)) return false;
    auto commands = std::make_shared<std::vector<Command>>();
    for (const ScriptLine& line : lines) {
      Command parsed;
      std::string problem;
      if (!ParseLine(line.words, &parsed, &problem)) {
        error->message = *file + ":" + std::to_string(line.number) + ": " + problem;
        return false;
      }
      parsed.text = line.text;
      commands->push_back(std::move(parsed));
    }
    command->text = "run " + *file;
    command->emits = false;
    command->action = [commands](Session& session, Entry&) { return RunAll(session, *commands, false); };
    return true;
  });
}

void AddPlay(CommandSet& set, CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "play", "Stream a sample file to the converter through DACCMD_WRITE_DATA, in chunks");
  auto file = std::make_shared<std::string>();
  auto chunk = std::make_shared<std::string>();
  auto plot = std::make_shared<std::string>();
  sub->add_option("FILE", *file, "raw bytes, or a .txt file with one signed sample per line")->required();
  sub->add_option("--chunk", *chunk, "bytes per block write (default: the FIFO's size)")->check(NumberCheck());
  sub->add_option("--plot", *plot, "draw the words that reached the converter into this SVG file");
  sub->footer(Example({"dacout play examples/sine.txt --plot sine.svg"}));
  set.Add(sub, [file, chunk, plot](Command* command, BuildError* error) {
    auto samples = std::make_shared<SampleFile>();
    if (!LoadSampleFile(*file, samples.get(), &error->message)) {
      error->showUsage = false;
      return false;
    }
    if (!chunk->empty() && Number(*chunk) == 0) {
      error->message = "--chunk must be at least 1 byte";
      return false;
    }
    const std::uint32_t chunkBytes = chunk->empty() ? 0 : Number(*chunk);
    const std::string plotPath = *plot;
    const std::string path = *file;
    command->text = "play " + path;
    command->action = [samples, chunkBytes, plotPath, path](Session& session, Entry& entry) {
      if (int rc = session.EnsureModule(); rc != kExitOk) return rc;
      const emu::BoardConfig& config = session.Board().Config();
      std::vector<std::uint8_t> bytes;
      if (!PackSamples(*samples, config.fifoWidthBits, &bytes, &entry.error)) return kExitUsage;
      if (!plotPath.empty() && !WordWidthSupported(config.fifoWidthBits)) {
        entry.error = "cannot draw FIFO words of " + std::to_string(config.fifoWidthBits) + " bits";
        return kExitUsage;
      }
      const std::uint64_t fifoBytes = std::uint64_t{config.fifoDepth} * (config.fifoWidthBits / 8);
      std::uint64_t step = chunkBytes != 0 ? chunkBytes : (fifoBytes != 0 ? fifoBytes : 512);
      step = std::min<std::uint64_t>(step, 0xFFFFFFFFu);
      const std::uint64_t keptBefore = session.Board().SampleBytesKept();
      const std::uint64_t deliveredBefore = session.Board().SampleBytesDelivered();
      entry.code = DACCMD_WRITE_DATA;
      entry.hasStatus = true;
      entry.status = SIDE_OK;
      std::uint64_t sent = 0;
      std::uint32_t writes = 0;
      {
        ProgressBar bar("play", bytes.size(), !session.Out().Json());
        while (sent < bytes.size()) {
          const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(step, bytes.size() - sent));
          session.Board().Mark("DACCMD_WRITE_DATA (0x160C) bytes " + std::to_string(sent) + ".." +
                               std::to_string(sent + size - 1));
          entry.status = session.Dac().WriteData(bytes.data() + sent, size);
          ++writes;
          if (!Succeeded(entry)) break;
          sent += size;
          bar.Update(sent);
        }
      }
      const std::uint64_t delivered = session.Board().SampleBytesDelivered() - deliveredBefore;
      entry.result = {{"file", path},
                      {"bytes", bytes.size()},
                      {"sent", sent},
                      {"writes", writes},
                      {"chunk", step},
                      {"delivered", delivered},
                      {"sinkBytes", session.Board().SampleBytesDelivered()},
                      {"sinkKept", session.Board().SampleBytesKept()}};
      entry.lines.push_back("played " + std::to_string(sent) + " of " + std::to_string(bytes.size()) +
                            " bytes in " + std::to_string(writes) + " writes of up to " +
                            std::to_string(step) + "; the converter received " +
                            std::to_string(delivered));
      if (!plotPath.empty()) {
        std::vector<std::uint8_t> kept = session.Board().Samples();
        kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(keptBefore, kept.size())));
        const std::vector<std::int64_t> words = DecodeWords(kept, config.fifoWidthBits);
        const std::string title = path + ": " + std::to_string(words.size()) + " words of " +
                                  std::to_string(config.fifoWidthBits) + " bits at the converter";
        if (!WriteSvgPlot(plotPath, words, title, &entry.error)) return kExitUsage;
        entry.result["plot"] = plotPath;
        entry.result["plotWords"] = words.size();
        entry.lines.push_back("plot: " + plotPath + " (" + std::to_string(words.size()) + " words of " +
                              std::to_string(config.fifoWidthBits) + " bits)");
      }
      return kExitOk;
    };
    return true;
  });
}

const std::vector<std::string>& DemoLines() {
  static const std::vector<std::string> lines = {
      "info",          "caps",       "lead 1",  "start",    "status",
      "word16 0x1234", "word16",     "chip write 0 0x05 0x81", "chip read 0 0x05",
      "write 0100000002000000", "pulse-wait", "stop",    "lead",
  };
  return lines;
}

void AddDemo(CommandSet& set, CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "demo", "A short demonstration on the board: identity, availability and a few commands, with the trace");
  sub->footer(Example({"dacout demo"}));
  set.Add(sub, [](Command* command, BuildError* error) {
    auto commands = std::make_shared<std::vector<Command>>();
    for (const std::string& line : DemoLines()) {
      std::vector<std::string> words;
      Command parsed;
      if (!SplitWords(line, &words, &error->message) || !ParseLine(words, &parsed, &error->message)) {
        error->showUsage = false;
        return false;
      }
      commands->push_back(std::move(parsed));
    }
    command->text = "demo";
    command->emits = false;
    command->forceTrace = true;
    command->action = [commands](Session& session, Entry&) {
      session.Out().Line("# The module, as a base module sets it up, on the " + session.BoardName() +
                         " board; every register request it makes is traced.");
      return RunAll(session, *commands, true);
    };
    return true;
  });
}

}  // namespace

void AddModuleCommands(CommandSet& set, CLI::App& app) {
  AddInfo(set, app);
  AddCaps(set, app);
  if (set.Location() == Where::CommandLine) {
    AddRun(set, app);
    AddDemo(set, app);
  }
  AddPlay(set, app);
}

}  // namespace dacout
