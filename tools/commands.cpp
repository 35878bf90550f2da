#include "tools/commands.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "text/number_text.h"
#include "text/text_lines.h"
#include "tools/options.h"

namespace dacout {

CommandSet::CommandSet(CLI::App& app, Where where) : app_(app), where_(where) {
  AddModuleCommands(*this, app);
  AddCatalogueCommands(*this, app, true);
  AddBoardCommands(*this, app);
  AddConfigCommand(*this, app);
  AddObjectsCommand(*this, app);
  AddSessionCommands(*this, app);
  AddPanelCommand(*this, app);
}

void CommandSet::Add(CLI::App* sub, Builder build) {
  const std::size_t index = builders_.size();
  builders_.emplace_back(sub, std::move(build));
  sub->preparse_callback([this, index](std::size_t) { chosen_ = index; });
}

void CommandSet::Reset() const {
  chosen_ = kNone;
  for (const std::function<void()>& reset : resets_) reset();
}

namespace {

// The trees of script lines, built once. Every command of a line has a
// root of its own, so that a parse walks only the command the line names,
// not all of them; the builders stay in the one CommandSet. The whole tree
// stays for help and completion (ScriptCommands), built once as well.
struct ScriptTree {
  ScriptTree() {
    const std::function<bool(CLI::App*)> all = [](CLI::App*) { return true; };
    for (CLI::App* sub : Subcommands(&commands)) {
      auto root = std::make_unique<CLI::App>("a line of a dacout script", "dacout");
      root->require_subcommand(1);
      root->add_subcommand(commands.get_subcommand_ptr(sub));
      roots[sub->get_name()] = root.get();
      for (const std::string& alias : sub->get_aliases()) roots[alias] = root.get();
      owned.push_back(std::move(root));
    }
    for (const std::unique_ptr<CLI::App>& root : owned)
      commands.remove_subcommand(root->get_subcommands(all).front());
    whole.require_subcommand(1);
  }
  CLI::App commands{"a line of a dacout script", "dacout"};
  CommandSet set{commands, Where::Script};
  std::vector<std::unique_ptr<CLI::App>> owned;
  std::map<std::string, CLI::App*> roots;  // by command name
  CLI::App* last = nullptr;                // the root the last line was parsed by
  std::mutex lock;
  CLI::App whole{"a line of a dacout script", "dacout"};
  CommandSet wholeSet{whole, Where::Script};
};

ScriptTree& Tree() {
  static ScriptTree tree;
  return tree;
}

}  // namespace

CLI::App& ScriptCommands() { return Tree().whole; }

bool CommandSet::Knows(const std::string& name) const { return Subcommand(&app_, name) != nullptr; }

CLI::App* Subcommand(CLI::App* at, const std::string& word) {
  CLI::App* found = nullptr;
  for (CLI::App* sub : Subcommands(at)) {
    if (sub->check_name(word)) found = sub;
  }
  return found;
}

std::vector<CLI::App*> Subcommands(CLI::App* at) {
  return at->get_subcommands([](CLI::App*) { return true; });
}

std::vector<CLI::App*> SelectedChain(CLI::App* app) {
  std::vector<CLI::App*> chain;
  for (CLI::App* at = app; !at->get_subcommands().empty();) {
    at = at->get_subcommands().front();
    chain.push_back(at);
  }
  return chain;
}

Outcome CommandSet::Build(Command* command) const {
  if (chosen_ == kNone) return Outcome::Usage("a command is needed");
  return builders_[chosen_].second(command);
}

namespace {

// The edit distance of `a` and `b` (insertions, deletions, substitutions
// and swaps of two neighbours, one each), as git and cargo measure a typo.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// "; did you mean 'x'?" for the candidate closest to `word`, when it is
// close enough to be a typo of it (a third of the word's length, at least
// one edit); "" otherwise. A word this long is no typo of a short name.
std::string Suggestion(const std::string& word, const std::vector<std::string>& candidates) {
  if (word.size() > 64) return "";
  std::string best;
  std::size_t bestDistance = std::max<std::size_t>(1, word.size() / 3) + 1;
  for (const std::string& candidate : candidates) {
    const std::size_t distance = EditDistance(word, candidate);
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best.empty() ? "" : "; did you mean '" + best + "'?";
}

// The names of the options `at` and its enclosing commands accept.
std::vector<std::string> OptionNames(CLI::App* at) {
  std::vector<std::string> names;
  for (CLI::App* scope = at; scope != nullptr; scope = scope->get_parent()) {
    for (const CLI::Option* option : scope->get_options()) {
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
      for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
  }
  return names;
}

std::vector<std::string> CommandNames(CLI::App* at) {
  std::vector<std::string> names;
  for (CLI::App* sub : Subcommands(at)) names.push_back(sub->get_name());
  return names;
}

// Whether `arg` is a negative number ("-1", "-0x10"): a value, never an
// option (no option of the tool is a digit).
bool NegativeNumber(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' && std::isdigit(static_cast<unsigned char>(arg[1])) != 0;
}

}  // namespace

std::string UnknownWord(CLI::App& app, const std::vector<std::string>& args, std::string* command) {
  CLI::App* at = &app;
  std::string chain;
  auto where = [&chain, command]() {
    if (command != nullptr) *command = chain;
    return chain.empty() ? std::string() : chain + ": ";
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg.size() > 1 && arg[0] == '-' && !NegativeNumber(arg)) {
      const std::string name = arg.substr(0, arg.find('='));
      if (name == "-h" || name == "--help" || name == "--help-all") continue;
      // Options of enclosing commands are accepted too (fall-through).
      CLI::Option* option = nullptr;
      for (CLI::App* scope = at; scope != nullptr && option == nullptr; scope = scope->get_parent()) {
        option = scope->get_option_no_throw(name);
      }
      if (option == nullptr) {
        return where() + "unknown option '" + host::Shown(name) + "'" + Suggestion(name, OptionNames(at));
      }
      if (option->get_items_expected_max() > 0 && name.size() == arg.size()) ++i;
      continue;
    }
    CLI::App* next = Subcommand(at, arg);
    if (next != nullptr) {
      at = next;
      chain += (chain.empty() ? "" : " ") + next->get_name();
      continue;
    }
    // A word where a command is expected: the level has commands and takes
    // no word of its own.
    const bool takesWords =
        !at->get_options([](const CLI::Option* option) { return option->get_positional(); }).empty();
    if (at->get_require_subcommand_min() > 0 || (!takesWords && !Subcommands(at).empty())) {
      return where() + "unknown command '" + host::Shown(arg) + "'" + Suggestion(arg, CommandNames(at));
    }
  }
  return "";
}

std::string ShownMessage(const std::string& message) {
  // The command-line library's words for arguments nobody takes end in the
  // arguments as given: they are user text, shown as any other.
  for (const char* prefix :
       {"The following argument was not expected: ", "The following arguments were not expected: "}) {
    const std::string_view lead(prefix);
    if (message.compare(0, lead.size(), lead) == 0) {
      return std::string(lead) + host::Shown(std::string_view(message).substr(lead.size()));
    }
  }
  // Any other message of the library may repeat what was given too; an
  // escaped byte shows as four, so the message is cut by what it shows.
  std::string shown;
  for (std::size_t limit = 300;; limit /= 2) {
    shown = host::Shown(message, limit);
    if (shown.size() <= 400 || limit < 16) return shown;
  }
}

CLI::App* DeepestSelected(CLI::App* app) {
  const std::vector<CLI::App*> chain = SelectedChain(app);
  return chain.empty() ? app : chain.back();
}

namespace {

// Whether `text` is written as a number (digits, 0x and hexadecimal
// digits, '_' between them), whatever its size.
bool LooksLikeNumber(std::string_view text) {
  std::string_view digits = text;
  bool hex = false;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    hex = true;
  }
  if (digits.empty() || digits.front() == '_' || digits.back() == '_') return false;
  return std::all_of(digits.begin(), digits.end(), [hex](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '_' || (hex ? std::isxdigit(byte) != 0 : std::isdigit(byte) != 0);
  });
}

const char kAnyWord[] = "0..0xFFFFFFFF (32 bits)";

}  // namespace

Expected<std::uint32_t> CheckedNumber(const std::string& text, const host::CommandField* field) {
  const std::string range = field != nullptr ? host::RangeText(*field) : std::string(kAnyWord);
  if (text.empty()) return Outcome::Usage("an empty value where a number is needed: " + range);
  if (text[0] == '-' && LooksLikeNumber(std::string_view(text).substr(1))) {
    return Outcome::Usage("negative values are not allowed here: " + range);
  }
  std::uint64_t wide = 0;
  if (emu::ParseUnsigned(text, UINT64_MAX, &wide) && wide <= 0xFFFFFFFFu) {
    if (std::string error; field != nullptr && !host::CheckField(*field, wide, &error))
      return Outcome::Usage(error);
    return static_cast<std::uint32_t>(wide);
  }
  if (LooksLikeNumber(text)) {
    return Outcome::Usage("'" + host::Shown(text) + "' is too large" +
                          (field != nullptr ? " for " + std::string(field->help) : std::string()) + ": " +
                          range);
  }
  return Outcome::Usage("malformed number '" + host::Shown(text) + "' (decimal, or hexadecimal with 0x; " +
                        range + ")");
}

// A CLI11 validator answers "" for a good value, else the message.
namespace {
std::string ValidatorAnswer(const Expected<std::uint32_t>& number) {
  return number ? std::string() : number.Error().message;
}
}  // namespace

const CLI::Validator& NumberCheck() {
  static const CLI::Validator check(
      [](std::string& text) -> std::string { return ValidatorAnswer(CheckedNumber(text, nullptr)); },
      "NUMBER");
  return check;
}

const CLI::Validator& NumberText() {
  static const CLI::Validator transform(
      [](std::string& text) -> std::string {
        const Expected<std::uint32_t> number = CheckedNumber(text, nullptr);
        if (number) text = std::to_string(*number);
        return ValidatorAnswer(number);
      },
      "NUMBER");
  return transform;
}

CLI::Validator FieldCheck(const host::CommandField& field) {
  return CLI::Validator(
      [&field](std::string& text) -> std::string { return ValidatorAnswer(CheckedNumber(text, &field)); },
      "NUMBER");
}

Expected<std::vector<std::uint8_t>> HexBytes(const std::string& text) {
  std::string digits = text;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
  if (digits.empty()) {
    return Outcome::Usage(text.empty() ? std::string("an empty word where hexadecimal bytes are needed")
                                       : "'" + host::Shown(text) + "' holds no hexadecimal digits");
  }
  if (const std::size_t blank = digits.find_first_of(" \t\r\n"); blank != std::string::npos) {
    return Outcome::Usage("'" + host::Shown(text) +
                          "' holds a blank: write the bytes as one word (0102) or as words of their own");
  }
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (std::isxdigit(static_cast<unsigned char>(digits[i])) == 0) {
      return Outcome::Usage("'" + host::Shown(text) + "' is not hexadecimal: '" +
                            host::Shown(digits.substr(i, 1)) + "' at digit " + std::to_string(i + 1));
    }
  }
  if (digits.size() % 2 != 0) {
    return Outcome::Usage("'" + host::Shown(text) + "' has " + std::to_string(digits.size()) +
                          " hexadecimal digits: a byte is two, so they come in pairs");
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The parse result is not reported, so the text must have passed NumberCheck or FieldCheck before.
std::uint32_t Number(const std::string& text) {
  std::uint32_t value = 0;
  emu::ParseU32(text, &value);
  return value;
}

std::string Example(const std::vector<std::string>& lines) {
  std::string text = lines.size() == 1 ? "Example:" : "Examples:";
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

// A word with a blank or tab is put in quotes, so {"a", "b c"} becomes a "b c" and the word
// borders stay visible.
std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word.find_first_of(" \t") == std::string::npos ? word : "\"" + word + "\"";
  }
  return text;
}

Outcome RunDac(Session& session, Entry& entry, std::uint32_t code,
               const std::function<std::int32_t(const host::DacModule&)>& call) {
  // The availability query and DACCMD_GET_BLOCK touch no register of the
  // DAC block; they tell what the service found, available or not.
  const bool describes = code == SVC_CMD_GETCAPS || code == DACCMD_GET_BLOCK;
  if (Outcome ready = describes ? session.EnsureModule() : session.EnsureService(); !ready) return ready;
  entry.code = code;
  session.Board().Mark(std::string(host::CommandName(code)) + " (" + Hex(code) + ")");
  entry.status = call(session.Dac());
  return DriverReport(session, entry);
}

Outcome DriverReport(Session& session, const Entry& entry) {
  const std::vector<std::string> messages = session.TakeDriverMessages();
  if (entry.status != ERR_BASE_REQUEST_FAILED || messages.empty()) return Outcome::Ok();
  std::string report;
  for (const std::string& message : messages)
    report += (report.empty() ? "the driver reports: " : "; ") + message;
  return Outcome::Failure(report);
}

std::int32_t WriteChunk(Session& session, const std::uint8_t* data, std::uint32_t size, std::uint64_t offset,
                        std::uint64_t* accepted) {
  session.Board().Mark("DACCMD_WRITE_DATA (0x160C) bytes " + std::to_string(offset) + ".." +
                       std::to_string(offset + size - 1));
  const std::uint64_t before = session.Board().SampleBytesDeliveredHere();
  const std::int32_t status = session.Dac().WriteData(data, size);
  *accepted = session.Board().SampleBytesDeliveredHere() - before;
  return status;
}

Outcome CommandEnd(const Outcome& ran, const Entry& entry) {
  if (!ran) return ran;
  if (entry.status) return Outcome::Code(ExitForStatus(*entry.status));
  return Outcome::Ok();
}

bool DriverSaidOk(const Outcome& ran, const Entry& entry) { return CommandEnd(ran, entry).IsOk(); }

Outcome Execute(Session& session, const Command& command) {
  Entry entry;
  entry.command = command.text;
  entry.origin = command.origin;
  const Outcome ran = command.action(session, entry);
  if (!command.emits) return ran;  // it reported for itself
  entry.trace = session.TakeTrace();
  // A setup that failed has said so; a command with nothing to show adds
  // nothing to it.
  if (!ran && !entry.status && entry.lines.empty() && ran.message.empty()) return ran;
  session.Out().Emit(entry, ran);
  return Outcome::Reported(CommandEnd(ran, entry).exitCode);
}

Expected<Command> ParseLine(const std::vector<std::string>& words) {
  ScriptTree& tree = Tree();
  std::lock_guard<std::mutex> hold(tree.lock);
  const CommandSet& set = tree.set;
  if (words.empty()) return Outcome::Usage("empty line");
  const auto found = tree.roots.find(words.front());
  if (found == tree.roots.end())
    return Outcome::Usage("unknown command '" + host::Shown(words.front()) + "'");
  // The builders look at every tree's commands: the one parsed before is
  // cleared, so that only this line's command counts as parsed.
  if (tree.last != nullptr) tree.last->clear();
  CLI::App& app = *found->second;
  tree.last = &app;
  set.Reset();
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return Outcome::Usage("--help is for the command line, not for scripts");
  } catch (const CLI::ParseError& failure) {
    std::string command;
    const std::string unknown = UnknownWord(app, words, &command);
    if (unknown.empty() || command.empty()) command = words.front();
    return Outcome::Usage((unknown.empty() ? words.front() + ": " + ShownMessage(failure.what()) : unknown) +
                          " (see dacout " + command + " --help)");
  }
  Command command;
  Outcome built = set.Build(&command);
  if (!built) {
    if (built.showUsage) built.message = words.front() + ": " + built.message;
    return built;
  }
  command.text = Joined(words);
  return command;
}

}  // namespace dacout
