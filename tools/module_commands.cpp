// The commands that speak to the module as a whole, and the ones that run
// several commands: info, caps, run, play, demo.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/input_file.h"
#include "text/text_lines.h"
#include "tools/commands.h"
#include "tools/config_command.h"
#include "tools/interrupt.h"
#include "tools/options.h"
#include "tools/player.h"
#include "tools/progress.h"
#include "tools/sample_formats.h"
#include "tools/samples.h"
#include "tools/script.h"
#include "tools/svg_plot.h"

namespace dacout {
namespace {

// The most that --repeat may make of samples held in memory.
const std::uint64_t kMaxRepeated = host::Describe(host::InputKind::Samples).maxBytes;

// The limit on the scan matters because a fixed-size char field that is filled to its last byte
// has no terminating zero. Such a field yields exactly size characters, and a shorter text stops
// at its first zero byte.
std::string Trimmed(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

// Trailing newlines go first, so that they do not turn into trailing blanks; the newlines left
// inside then become one space each. "A\nB\n\n" gives "A B", and an empty text stays empty.
std::string OneLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

// The action makes its three requests whatever the earlier ones returned, and fills the result and
// the lines even when one of them failed. Such a failure travels in entry.status, while the action
// itself still returns Ok; only a module that could not be made ready ends it early.
void AddInfo(CommandSet& set, CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "info", "The module's identity text, type, version, information record and services");
  sub->footer(Example({"dacout info", "dacout --init examples/dacout.ini info"}));
  set.Add(sub, [](Command* command) -> Outcome {
    command->text = "info";
    command->action = [](Session& session, Entry& entry) {
      if (Outcome ready = session.EnsureModule(); !ready) return ready;
      host::DacModule& dac = session.Dac();
      const std::string identity = session.ProbeIdentity();
      session.Board().Mark("SIDE_CMD_GETINFO");
      // Zeroed first, because the fields are printed whatever status the call returns; size has to
      // be set before the call, as it is part of what the module receives.
      SideInfo info{};
      info.size = sizeof info;
      std::int32_t status = dac.GetInfo(&info);
      std::uint32_t version[2] = {0, 0};
      session.Board().Mark("SIDE_CMD_GETVERSION");
      const std::int32_t versionStatus = dac.GetVersion(version);
      std::vector<ServiceListEntry> services;
      session.Board().Mark("SIDE_CMD_GETSERVICES");
      const std::int32_t listStatus = dac.ListServices(&services);
      // Reduces the three statuses to one: the first negative one in call order wins and a later
      // failure never replaces it. With 0 from GetInfo, -3 from GetVersion and -5 from
      // ListServices, status ends as -3.
      for (std::int32_t other : {versionStatus, listStatus}) {
        if (status >= 0 && other < 0) status = other;
      }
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
      // The JSON result keeps the identity as it was read, line breaks included; only this printed
      // line is flattened to fit one row.
      entry.lines.push_back("identity:  " + (identity.empty() ? std::string("(none)") : OneLine(identity)));
      entry.lines.push_back("type:      " + Hex(static_cast<std::uint32_t>(session.ModuleType())) +
                            (session.HasRecords() ? " (SIDE_initData)" : " (SIDE_initAuto)"));
      entry.lines.push_back("info:      type " + Hex(info.type) + ", product " +
                            Trimmed(info.product, sizeof info.product) + ", version " + Hex(info.version[0]) +
                            " " + Hex(info.version[1]));
      entry.lines.push_back("version:   " + Hex(version[0]) + " " + Hex(version[1]));
      for (const ServiceListEntry& service : services) {
        entry.lines.push_back("service:   " + Trimmed(service.name, sizeof service.name) + ", attribute " +
                              Hex(service.attribute) + ", index " + std::to_string(service.serviceIndex));
      }
      // Only a module that was set up from records has configured values to show; otherwise the
      // result has no "configured" key at all, rather than an empty object.
      if (session.HasRecords()) {
        Json configured = Json::object();
        std::string line;
        for (const ConfiguredValue& item : ConfiguredValues(session.Records())) {
          // dlgtype is shown by its text and every other key by its number, in the printed line
          // and in the JSON alike, so the two choices here must stay in step.
          const std::string shown = item.key == "dlgtype" ? item.text : std::to_string(item.value);
          configured[item.key] = item.key == "dlgtype" ? Json(item.text) : Json(item.value);
          // The separator goes in front of every item but the first, so two items read "a 1, b 2"
          // and an empty list leaves line empty, which the text below tests for.
          line += (line.empty() ? "" : ", ") + item.key + " " + shown;
        }
        entry.result["configured"] = configured;
        entry.lines.push_back(
            "configured: " + (line.empty() ? std::string("nothing the driver reads") : line) + " (from " +
            session.Options().initFile + "; dacout config shows the outcome)");
      }
      return Outcome::Ok();
    };
    return Outcome::Ok();
  });
}

// RunAll: runs commands in order and stops at the first that fails; a
// warning does not stop the run but sets the exit code.
// Every command has been reported as it ended.
Outcome RunAll(Session& session, const std::vector<Command>& commands, bool echo) {
  // Holds the last warning seen. A later command that succeeds does not clear it, so a run of
  // success, warning, success still ends with the warning's exit code.
  Outcome result = Outcome::Ok();
  for (const Command& command : commands) {
    // Looked at between commands, before each one starts. A request that arrives during the last
    // command is therefore not noticed by this loop, and one that arrives earlier keeps the
    // remaining commands from starting.
    if (Interrupted()) return Outcome::Reported(InterruptExitCode());
    if (echo) session.Out().Line("$ dacout " + command.text);
    Outcome ran = Execute(session, command);
    // The warning is tested before the general failure test, so that a warning can never reach the
    // return below and cut the run short.
    if (ran.exitCode == kExitWarning) {
      result = ran;
    } else if (!ran) {
      // The failing command's own outcome becomes that of the whole run, replacing any warning
      // collected so far.
      return ran;
    }
  }
  return result;
}

// The work is split in two: the callback reads and parses the whole script, and the action it
// leaves behind only hands the finished list to RunAll. A mistake on the last line is thus found
// before the first command has touched the module.
void AddRun(CommandSet& set, CLI::App& app) {
  CLI::App* sub =
      app.add_subcommand("run", "Run a script of commands on one module: one command per line, '#' comments");
  auto file = set.Fresh<std::string>();
  sub->add_option("FILE", *file, "the script")->required();
  sub->footer(Example({"dacout --trace run examples/session.txt"}) +
              "\nEvery line is checked before the first one runs; the run stops at the first failure.");
  set.Add(sub, [file](Command* command) -> Outcome {
    // What is wrong from here on is the script, not the call.
    const Expected<std::vector<ScriptLine>> lines = ReadScript(*file);
    if (!lines) return lines.Error();
    // Held through a shared pointer so that copies of the action share one list, which lives on
    // after this callback has returned.
    auto commands = std::make_shared<std::vector<Command>>();
    for (const ScriptLine& line : *lines) {
      // Each line goes through the command parser just as the demo's lines do. Its error message
      // is put behind the file and line, as in "session.txt:7: ...", and the first bad line ends
      // the reading.
      Expected<Command> built = ParseLine(line.words);
      if (!built)
        return Outcome::Input(*file + ":" + std::to_string(line.number) + ": " + built.Error().message);
      Command& parsed = *built;
      // Set after parsing, so that the command is shown as the script wrote it and not by the text
      // its own callback composed; origin records the place it came from.
      parsed.text = line.text;
      parsed.origin = *file + ":" + std::to_string(line.number);
      commands->push_back(std::move(parsed));
    }
    command->text = "run " + *file;
    // RunAll has every command reported as it ends, so the run as such has no entry of its own to
    // print.
    command->emits = false;
    command->action = [commands](Session& session, Entry&) { return RunAll(session, *commands, false); };
    return Outcome::Ok();
  });
}

// Checks happen in two stages. The callback settles what needs no board: the numbers, the file,
// its format, the chunk size and the plot's path. The action checks what depends on the FIFO's
// word width, then builds a source, sends it through PlayChunks, reports, and draws the plot last.
void AddPlay(CommandSet& set, CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "play", "Stream a sample file to the converter through DACCMD_WRITE_DATA, in chunks");
  auto file = set.Fresh<std::string>();
  auto chunk = set.Fresh<std::uint32_t>(0);
  auto plot = set.Fresh<std::string>();
  auto format = set.Fresh<SampleOptions>();
  // Kept as text because the membership check compares strings; the callback turns it into a
  // number, with an empty text becoming 0 for bytes sent as they are.
  auto word = set.Fresh<std::string>();
  auto column = set.Fresh<std::uint32_t>(0);
  auto channel = set.Fresh<std::uint32_t>(0);
  auto repeat = set.Fresh<std::uint32_t>(1);
  auto rate = set.Fresh<double>(0.0);
  auto plotScale = set.Fresh<std::string>("full");
  sub->add_option("FILE", *file, "the samples, or - for standard input")->required();
  sub->add_option("--format", format->format, "text, csv, raw or wav (default: from the file's extension)")
      ->check(CLI::IsMember({"text", "csv", "raw", "wav"}, CLI::ignore_case));
  sub->add_option("--word", *word,
                  "raw: bits per sample, 8, 16, 24 or 32 (default: send the bytes as they are)")
      ->check(CLI::IsMember({"8", "16", "24", "32"}));
  sub->add_option("--endian", format->endian, "raw: byte order of a sample, little (default) or big")
      ->check(CLI::IsMember({"little", "big"}));
  sub->add_flag("--offset-binary", format->offsetBinary,
                "raw: samples are offset binary (0 is the most negative)");
  CLI::Option* columnOption =
      sub->add_option("--column", *column, "csv: the column of the samples, from 1 (default 1)")
          ->transform(NumberText());
  CLI::Option* channelOption =
      sub->add_option("--channel", *channel, "wav: the channel to play, from 1 (needed for more than one)")
          ->transform(NumberText());
  sub->add_flag("--truncated", format->truncated,
                "wav: play a file whose data is shorter than its header says (with a warning)");
  sub->add_option("--repeat", *repeat, "play the samples this many times (default 1)")
      ->transform(NumberText());
  sub->add_option("--rate", *rate,
                  "samples per second: labels the plot's time axis and the result (the board has no clock)")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // The whole text has to be consumed: for "48000Hz" end stops at the H and the text is
            // refused. The finite test rejects "inf", "nan" and a value that overflows such as
            // "1e999". An empty text needs its own test, since there end equals the end of the
            // text.
            char* end = nullptr;
            const double hertz = std::strtod(text.c_str(), &end);
            if (!text.empty() && end == text.c_str() + text.size() && std::isfinite(hertz) && hertz > 0)
              return "";
            return "'" + host::Shown(text) + "' is not a rate: give the samples per second, a number above 0";
          },
          "HZ"));
  CLI::Option* chunkOption =
      sub->add_option("--chunk", *chunk, "bytes per block write (default: the FIFO's size)")
          ->transform(NumberText());
  CLI::Option* plotOption =
      sub->add_option("--plot", *plot, "draw the words that reached the converter into this SVG file");
  sub->add_option("--plot-scale", *plotScale,
                  "full: the FIFO word's full scale (default); data: the samples' span")
      ->check(CLI::IsMember({"full", "data"}));
  sub->footer(Example({"dacout play examples/sine.txt --plot sine.svg", "dacout play tone.wav --channel 1",
                       "dacout play scope.csv --column 2 --repeat 4",
                       "dacout play --format raw --word 16 --endian big --offset-binary - < dump.bin"}) +
              "\nRaw samples are streamed (at most " +
              host::SizeText(host::Describe(host::InputKind::Samples).maxBytes) +
              "), text samples read whole (at most " +
              host::SizeText(host::Describe(host::InputKind::SampleText).maxBytes) +
              "). --plot is checked before anything is played.");
  // Numbers are bound as integers; the state is set back before every
  // parse, and an option given as 0 is told from one not given by count().
  set.Add(
      sub,
      [file, chunk, chunkOption, plot, plotOption, format, word, column, columnOption, channel, channelOption,
       repeat, rate, plotScale](Command* command) -> Outcome {
        // Worked on as a copy, so the values merged in below do not alter the state that the
        // options are bound to.
        SampleOptions options = *format;
        options.word = word->empty() ? 0 : Number(*word);
        options.column = *column;
        options.channel = *channel;
        // Zero is also the value of an option that was not given, so zero alone proves nothing;
        // only count() shows that the user really typed it.
        if ((columnOption->count() > 0 && options.column == 0) ||
            (channelOption->count() > 0 && options.channel == 0)) {
          return Outcome::Usage("--column and --channel count from 1");
        }
        const std::uint32_t repeats = *repeat;
        if (repeats == 0) {
          return Outcome::Usage("--repeat must be at least 1");
        }
        // The file first: a folder or a device is refused as such, whatever its
        // name says of the format.
        if (*file != "-") {
          // Opened only to learn whether it can be, and released at the end of this block before
          // the samples are read. Standard input has no path to probe and skips this.
          host::InputFile probe;
          if (std::string why; !probe.Open(*file, host::InputKind::Samples, &why)) return Outcome::Input(why);
        }
        const Expected<SampleFormat> chosen = ChooseFormat(*file, options);
        if (!chosen) return chosen.Error();
        Expected<SampleFile> read = ReadSamples(*file, *chosen, options);
        if (!read) return read.Error();
        auto samples = std::make_shared<SampleFile>(std::move(*read));
        // Samples that are not held in memory are read again from the start for each repeat, and
        // standard input can be read only once. With --word the raw samples are held in memory,
        // where repeating them is a matter of copying.
        if (!samples->text && *file == "-" && repeats > 1) {
          return Outcome::Usage(
              "--repeat cannot read standard input again: give --word to read the samples whole");
        }
        // Checked only when given, so that an explicit --chunk 0 is put to CheckChunk instead of
        // passing silently for the default, which is also stored as 0.
        if (chunkOption->count() > 0) {
          if (const Outcome fits = CheckChunk(*chunk); !fits) {
            return Outcome::Usage("--chunk " + std::to_string(*chunk) + ": " + fits.message);
          }
        }
        if (plotOption->count() > 0) {
          if (Outcome writable = CheckPlotPath(*plot); !writable) return writable;
        }
        // The action takes plain copies, not the bound options. In a script every line is parsed
        // before the first one runs, and each parse resets the options, so an action that read
        // them later would see the values of another line.
        const std::uint32_t chunkBytes = *chunk;
        const std::string plotPath = *plot;
        const std::string path = *file;
        command->text = "play " + path;
        const double hertz = *rate;
        const bool fullScale = *plotScale == "full";
        command->action = [samples, chunkBytes, plotPath, path, repeats, hertz, fullScale](Session& session,
                                                                                           Entry& entry) {
          if (Outcome ready = session.EnsureService(); !ready) return ready;
          if (!samples->warning.empty()) session.Out().Note(samples->warning);
          const emu::BoardConfig& config = session.Board().Config();
          // Tested before anything is sent, because the words are decoded only after the play,
          // when a width that cannot be drawn would be found too late.
          if (!plotPath.empty() && !WordWidthSupported(config.fifoWidthBits)) {
            return Outcome::Input("cannot draw FIFO words of " + std::to_string(config.fifoWidthBits) +
                                  " bits");
          }
          // A block write that ends inside a FIFO word leaves that word half
          // written: every chunk holds whole words.
          if (const std::uint32_t wordBytes = config.fifoWidthBits / 8;
              chunkBytes != 0 && wordBytes > 1 && chunkBytes % wordBytes != 0) {
            // With a 24-bit FIFO a word is 3 bytes: a chunk of 1024 leaves 1 byte over and is
            // refused, while 1023 makes 341 whole words. A chunk of 0 never gets here, as it
            // stands for the default size.
            return Outcome::Input("--chunk " + std::to_string(chunkBytes) +
                                  " is not a whole number of FIFO words: the FIFO word is " +
                                  std::to_string(config.fifoWidthBits) + " bits (" +
                                  std::to_string(wordBytes) + " bytes)");
          }
          // Text samples are packed whole; raw ones are read piece by piece as
          // they are sent, so that a large file is never held in memory.
          std::vector<std::uint8_t> packed;
          // Declared after packed and therefore destroyed before it, so the bytes outlast the
          // source that is built on them.
          std::unique_ptr<PlaySource> source;
          if (samples->text) {
            Expected<std::vector<std::uint8_t>> words = PackSamples(*samples, config.fifoWidthBits);
            if (!words) return words.Error();
            packed = std::move(*words);
            // Multiplied in 64 bits, so that the product does not wrap where size_t has 32 bits
            // and slip under the limit. The test comes before the reserve below, so an excessive
            // repeat count is refused without asking for the memory.
            if (packed.size() * std::uint64_t{repeats} > kMaxRepeated) {
              return Outcome::Input("--repeat " + std::to_string(repeats) + " makes more than " +
                                    host::SizeText(kMaxRepeated));
            }
            const std::size_t once = packed.size();
            packed.reserve(once * repeats);
            for (std::uint32_t i = 1; i < repeats; ++i)
              packed.insert(packed.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(once));
            source = std::make_unique<MemorySource>(packed);
          } else {
            // The repeat count is passed to the stream, which does the repeating itself. It is
            // opened here, when the command runs, so a file that has become unreadable since
            // parsing is reported before anything is sent.
            auto stream = std::make_unique<FileSource>(path, repeats);
            if (Outcome opened = stream->Open(); !opened) return opened;
            source = std::move(stream);
          }
          // Remembers how much the board had stored before this play. In a script an earlier play
          // may have left samples there, and the plot must leave them out.
          const std::uint64_t keptBefore = session.Board().SampleBytesKept();
          PlayOutcome outcome;
          {
            // The enclosing block ends the bar's life before the summary lines are built. It is
            // told to stay quiet for JSON output.
            ProgressBar bar("play", source->Total(), !session.Out().Json());
            // ShowTime is given bytes per second: 48000 samples/s with 24-bit words is 48000 * 3 =
            // 144000. The width test keeps the integer division by 8 from giving 0.
            if (hertz > 0 && config.fifoWidthBits >= 8) bar.ShowTime(hertz * (config.fifoWidthBits / 8));
            PlayHooks hooks;
            hooks.wrote = [&bar](std::uint64_t sent, std::uint32_t) { bar.Update(sent); };
            outcome = PlayChunks(session, *source, ChunkStep(config, chunkBytes), hooks, entry);
          }
          // Nothing to send is not a play: an empty file, or standard input
          // that ended at once (closed, or the null device).
          if (outcome.ended && outcome.writes == 0) {
            // Applies only to a play that ended well without a single write. One that failed
            // before its first write keeps its own outcome, which is returned further down.
            return Outcome::Input((path == "-" ? std::string("standard input") : path) +
                                  " gave no bytes: nothing was played");
          }
          const std::uint64_t sent = outcome.sent;
          const std::uint64_t delivered = outcome.delivered;
          // This assignment replaces the whole result, so it must come before the "repeat", "rate"
          // and "plot" keys are added. It also precedes the early return below, so a play that
          // stopped part way still reports how far it got.
          entry.result = PlayResult(path, outcome, session.Board());
          entry.lines.push_back(PlaySummary(outcome));
          if (repeats > 1) entry.result["repeat"] = repeats;
          if (hertz > 0 && config.fifoWidthBits >= 8) {
            // The inner division is on integers and counts whole words only: 96001 bytes of 16-bit
            // words are 48000 words, which at 48000 samples/s is exactly 1 s. It relies on the
            // width test above, without which the divisor could be 0.
            const double seconds = static_cast<double>(sent / (config.fifoWidthBits / 8)) / hertz;
            char line[96];
            std::snprintf(line, sizeof line, "at %g samples/s that is %.6g s of signal", hertz, seconds);
            entry.lines.push_back(line);
            entry.result["rate"] = hertz;
            entry.result["seconds"] = seconds;
          }
          // A play that stopped early ends here; after a failed write the plot
          // still shows what reached the converter.
          if (!outcome.ended && !outcome.writeFailed) return outcome.ended;
          if (!plotPath.empty()) {
            std::vector<std::uint8_t> kept = session.Board().Samples();
            // Drops what was stored before this play: with 400 bytes before and 1000 now, the last
            // 600 are drawn. The minimum keeps the erase inside the buffer should the board hold
            // fewer bytes than it did before.
            kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(
                                                        std::min<std::uint64_t>(keptBefore, kept.size())));
            PlotData drawing;
            drawing.words = DecodeWords(kept, config.fifoWidthBits);
            const std::vector<std::int64_t>& words = drawing.words;
            drawing.title = path + ": " + std::to_string(words.size()) + " words of " +
                            std::to_string(config.fifoWidthBits) + " bits at the converter";
            // Zero tells the plot to scale to the samples' own span instead of the word's full
            // range.
            drawing.fullScaleBits = fullScale ? config.fifoWidthBits : 0;
            drawing.rate = hertz;
            const std::uint64_t deliveredWords = delivered / (config.fifoWidthBits / 8);
            // The board stores a limited number of sample bytes, so a long play can deliver more
            // words than can be drawn. If 1000 words were delivered and 600 are left to draw, the
            // caption and an extra output line say so.
            if (words.size() < deliveredWords) {
              drawing.caption = "only the first " + std::to_string(words.size()) + " of the " +
                                std::to_string(deliveredWords) +
                                " words delivered are drawn: the board keeps " +
                                std::to_string(config.sampleBound) + " bytes of samples";
              entry.lines.push_back("plot: " + drawing.caption);
            }
            // A plot that cannot be written fails the command even though the samples were played.
            // The plot keys are added only after it succeeds, so their presence means the file was
            // written.
            if (Outcome written = WriteSvgPlot(plotPath, drawing); !written) return written;
            entry.result["plot"] = plotPath;
            entry.result["plotWords"] = words.size();
            entry.lines.push_back("plot: " + plotPath + " (" + std::to_string(words.size()) + " words of " +
                                  std::to_string(config.fifoWidthBits) + " bits)");
          }
          // After a failed write this still carries the failure: drawing the plot does not turn
          // the play into a success.
          return outcome.ended;
        };
        return Outcome::Ok();
      });
}

// Built on the first call and then shared. The order is part of the demonstration: the lead is set
// before the start, the transfers come between start and stop, and the list ends by asking for the
// lead again.
const std::vector<std::string>& DemoLines() {
  static const std::vector<std::string> lines = {
      "info",
      "caps",
      "lead 1",
      "start",
      "status",
      "word16 0x1234",
      "word16",
      "chip write 0 0x05 0x81",
      "chip read 0 0x05",
      "write 0100000002000000",
      "pulse-wait",
      "stop",
      "lead",
  };
  return lines;
}

void AddDemo(CommandSet& set, CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "demo",
      "A short demonstration on the board: identity, availability and a few commands, with the trace");
  sub->footer(Example({"dacout demo"}));
  set.Add(sub, [](Command* command) -> Outcome {
    auto commands = std::make_shared<std::vector<Command>>();
    // The built-in lines are split and parsed like typed ones, so a line that no longer matches a
    // command's syntax stops the demo before any of it runs.
    for (const std::string& line : DemoLines()) {
      const Expected<std::vector<std::string>> words = SplitWords(line);
      if (!words) return words.Error();
      Expected<Command> parsed = ParseLine(*words);
      if (!parsed) return Outcome::Input(parsed.Error().message);
      commands->push_back(std::move(*parsed));
    }
    command->text = "demo";
    command->emits = false;
    // Turns the trace on without the user having asked for it, since the trace is part of what the
    // demo shows.
    command->forceTrace = true;
    command->action = [commands](Session& session, Entry&) {
      session.Out().Line("# The module, as a base module sets it up, on the " + session.BoardName() +
                         " board; every register request it makes is traced.");
      // Unlike a script run, this one echoes each command behind "$ dacout " before executing it,
      // so the trace that follows can be told apart by command.
      return RunAll(session, *commands, true);
    };
    return Outcome::Ok();
  });
}

}  // namespace

void AddModuleCommands(CommandSet& set, CLI::App& app) {
  AddInfo(set, app);
  AddCatalogueCommands(set, app, false);
  // The two commands that run lists of other commands are offered on the command line only. A set
  // built for any other place lacks them, so a list of commands parsed there cannot start another
  // list.
  if (set.Location() == Where::CommandLine) {
    AddRun(set, app);
    AddDemo(set, app);
  }
  AddPlay(set, app);
}

}  // namespace dacout
