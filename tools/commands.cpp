#include "tools/commands.h"

#include <algorithm>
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
    for (const std::unique_ptr<CLI::App>& root : owned) commands.remove_subcommand(root->get_subcommands(all).front());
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

std::string UnknownWord(CLI::App& app, const std::vector<std::string>& args) {
  CLI::App* at = &app;
  std::string chain;
  auto where = [&chain]() { return chain.empty() ? std::string() : chain + ": "; };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg.size() > 1 && arg[0] == '-') {
      const std::string name = arg.substr(0, arg.find('='));
      if (name == "-h" || name == "--help" || name == "--help-all") continue;
      // Options of enclosing commands are accepted too (fall-through).
      CLI::Option* option = nullptr;
      for (CLI::App* scope = at; scope != nullptr && option == nullptr; scope = scope->get_parent()) {
        option = scope->get_option_no_throw(name);
      }
      if (option == nullptr) return where() + "unknown option '" + host::Shown(name) + "'";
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
      return where() + "unknown command '" + host::Shown(arg) + "'";
    }
  }
  return "";
}

std::string ShownMessage(const std::string& message) { return host::Shown(message, 300); }

CLI::App* DeepestSelected(CLI::App* app) {
  const std::vector<CLI::App*> chain = SelectedChain(app);
  return chain.empty() ? app : chain.back();
}

const CLI::Validator& NumberCheck() {
  static const CLI::Validator check(
      [](std::string& text) -> std::string {
        std::uint32_t value = 0;
        if (emu::ParseU32(text, &value)) return "";
        return "malformed number '" + host::Shown(text) + "' (decimal, or hexadecimal with 0x, up to 32 bits)";
      },
      "NUMBER");
  return check;
}

const CLI::Validator& NumberText() {
  static const CLI::Validator transform(
      [](std::string& text) -> std::string {
        std::uint32_t value = 0;
        if (!emu::ParseU32(text, &value)) {
          return "malformed number '" + host::Shown(text) + "' (decimal, or hexadecimal with 0x, up to 32 bits)";
        }
        text = std::to_string(value);
        return "";
      },
      "NUMBER");
  return transform;
}

CLI::Validator FieldCheck(const host::CommandField& field) {
  return CLI::Validator(
      [&field](std::string& text) -> std::string {
        std::uint32_t value = 0;
        if (!emu::ParseU32(text, &value)) {
          return "malformed number '" + host::Shown(text) + "' (decimal, or hexadecimal with 0x, up to 32 bits)";
        }
        std::string error;
        if (!host::CheckField(field, value, &error)) return error;
        return "";
      },
      "NUMBER");
}

bool HexBytes(const std::string& text, std::vector<std::uint8_t>* bytes, std::string* error) {
  std::string digits = text;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
  if (digits.empty() || digits.size() % 2 != 0) {
    *error = "'" + host::Shown(text) + "' is not an even number of hexadecimal digits";
    return false;
  }
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    std::uint64_t byte = 0;
    if (!emu::ParseUnsigned("0x" + digits.substr(i, 2), 0xFF, &byte)) {
      *error = "'" + host::Shown(text) + "' is not hexadecimal";
      return false;
    }
    bytes->push_back(static_cast<std::uint8_t>(byte));
  }
  return true;
}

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

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word.find_first_of(" \t") == std::string::npos ? word : "\"" + word + "\"";
  }
  return text;
}

int RunDac(Session& session, Entry& entry, std::uint32_t code,
           const std::function<std::int32_t(const host::DacModule&)>& call) {
  // The availability query and DACCMD_GET_BLOCK touch no register of the
  // DAC block; they tell what the service found, available or not.
  const bool describes = code == SVC_CMD_GETCAPS || code == DACCMD_GET_BLOCK;
  if (int rc = describes ? session.EnsureModule() : session.EnsureService(&entry.error); rc != kExitOk) {
    return rc;
  }
  entry.code = code;
  session.Board().Mark(std::string(host::CommandName(code)) + " (" + Hex(code) + ")");
  entry.status = call(session.Dac());
  entry.hasStatus = true;
  return kExitOk;
}

std::int32_t WriteChunk(Session& session, const std::uint8_t* data, std::uint32_t size, std::uint64_t offset,
                        std::uint64_t* accepted) {
  session.Board().Mark("DACCMD_WRITE_DATA (0x160C) bytes " + std::to_string(offset) + ".." +
                       std::to_string(offset + size - 1));
  const std::uint64_t before = session.Board().SampleBytesDelivered();
  const std::int32_t status = session.Dac().WriteData(data, size);
  *accepted = session.Board().SampleBytesDelivered() - before;
  return status;
}

bool Succeeded(const Entry& entry) {
  return !entry.hasStatus || ExitForStatus(entry.status) == kExitOk;
}

bool DriverSaidOk(int rc, const Entry& entry) { return rc == kExitOk && Succeeded(entry); }

int Execute(Session& session, const Command& command) {
  Entry entry;
  entry.command = command.text;
  entry.origin = command.origin;
  const int rc = command.action(session, entry);
  if (!command.emits) return rc;
  entry.trace = session.TakeTrace();
  if (rc != kExitOk && !entry.hasStatus && entry.lines.empty() && entry.error.empty()) return rc;
  session.Out().Emit(entry);
  if (rc != kExitOk) return rc;
  if (entry.hasStatus) return ExitForStatus(entry.status);
  return kExitOk;
}

Expected<Command> ParseLine(const std::vector<std::string>& words) {
  ScriptTree& tree = Tree();
  std::lock_guard<std::mutex> hold(tree.lock);
  const CommandSet& set = tree.set;
  if (words.empty()) return Outcome::Usage("empty line");
  const auto found = tree.roots.find(words.front());
  if (found == tree.roots.end()) return Outcome::Usage("unknown command '" + host::Shown(words.front()) + "'");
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
    const std::string unknown = UnknownWord(app, words);
    return Outcome::Usage((unknown.empty() ? words.front() + ": " + ShownMessage(failure.what()) : unknown) +
                          " (see dacout " + words.front() + " --help)");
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
