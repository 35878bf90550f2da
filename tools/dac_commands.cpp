// The service commands of the catalogue (host/command_catalogue.h) as
// subcommands: one per distinct command line, built from the rows alone.
//
// Rows with the same words make one subcommand: "lead" reads
// (DACCMD_GET_LEAD) and "lead 1" sets (DACCMD_SET_LEAD); the setter's
// fields are then optional, and giving any of them chooses it. Words of two
// parts ("chip write") are a subcommand of the group named by the first.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>

#include "emu/board.h"
#include "host/input_file.h"
#include "text/number_text.h"
#include "text/text_lines.h"
#include "tools/commands.h"
#include "tools/options.h"

namespace dacout {
namespace {

using host::CommandField;
using host::CommandRow;
using host::FieldKind;

// Pads to eight digits, so 0x1000 comes out as 0x00001000. The text takes ten characters and a
// terminator, which fits the 16-byte buffer.
std::string Hex8(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Only the two lowest bits count: 1 names the DAC block, 2 the main block, 3 both and 0 neither.
// Higher bits do not change the wording, but the caller prints the whole value beside it.
std::string LeadText(std::uint32_t bits) {
  if ((bits & 1u) != 0)
    return (bits & 2u) != 0 ? "both lead bits set: the DAC block leads" : "the DAC block leads";
  if ((bits & 2u) != 0) return "the main block leads";
  return "no block leads";
}

bool IsSwitch(const CommandField& field) { return field.onOff; }

// Describe: what a successful command answered, as result values and lines.
void Describe(const DacRequest& request, const std::array<std::uint32_t, host::kMaxBlockWords>& out,
              Entry& entry) {
  const CommandRow& row = *request.row;
  const std::string words(row.words);
  // `in` is the block as it was sent and `out` the same block after the driver ran. Setters are
  // described from `in`, readers from `out`, and a chip read needs both: the address it sent and
  // the data word that came back.
  const auto& in = request.words;
  switch (row.answer) {
    case host::Answer::Done: entry.lines.emplace_back(row.done); return;
    case host::Answer::SetWord: entry.lines.push_back(words + " := " + Hex(in[0])); return;
    case host::Answer::SetSwitch: entry.lines.push_back(words + " := " + (in[0] != 0 ? "on" : "off")); return;
    case host::Answer::SetChip: entry.lines.push_back("chip[" + Hex(in[1]) + "] := " + Hex(in[2])); return;
    case host::Answer::SetBank: {
      // A bank covers six consecutive registers and bank 0 starts at register 2. Bank 1 therefore
      // gives 6 * 1 + 2 = 8, shown as registers 8 to 13.
      const std::uint32_t first = 6 * in[1] + 2;
      entry.lines.push_back("chip bank " + std::to_string(in[1]) + " (registers " + Hex(first) + ".." +
                            Hex(first + 5) + ") set");
      return;
    }
    case host::Answer::Lead:
      entry.result[words] = out[0];
      entry.lines.push_back("lead: " + Hex(out[0]) + " (" + LeadText(out[0]) + ")");
      return;
    case host::Answer::Word16:
      entry.result[words] = out[0];
      entry.lines.push_back("word16: " + Hex(out[0]));
      return;
    case host::Answer::Switch:
      entry.result[words] = out[0];
      entry.lines.push_back(std::string("switch: ") + (out[0] != 0 ? "on" : "off"));
      return;
    case host::Answer::LeadFields:
      // This assigns the whole result object, where the other readers add single keys to it.
      // Anything put into entry.result earlier is replaced.
      entry.result = {
          {"selLow", out[0]}, {"flag6", out[1]}, {"flag7", out[2]}, {"selHigh", out[3]}, {"flag14", out[4]}};
      entry.lines.push_back("leadfields: sel-low " + Hex(out[0]) + ", flag6 " + std::to_string(out[1]) +
                            ", flag7 " + std::to_string(out[2]) + ", sel-high " + Hex(out[3]) + ", flag14 " +
                            std::to_string(out[4]));
      return;
    case host::Answer::Status: {
      const bool busy = (out[0] & emu::kStatusBusyBit) != 0;
      entry.result["status"] = out[0];
      entry.result["busy"] = busy;
      entry.lines.push_back("status: " + Hex8(out[0]) + (busy ? " (bit 12 set: busy)" : ""));
      return;
    }
    case host::Answer::Block: {
      // The word is read as signed so that a negative answer shows as such: 0xFFFFFFFF becomes -1
      // and is reported as not found.
      const auto block = static_cast<std::int32_t>(out[0]);
      entry.result["block"] = block;
      entry.lines.push_back("block: " + std::to_string(block) + (block < 0 ? " (not found)" : ""));
      return;
    }
    case host::Answer::ChipRead:
      entry.result["address"] = in[1];
      entry.result["data"] = out[2];
      entry.lines.push_back("chip[" + Hex(in[1]) + "]: " + Hex(out[2]));
      return;
    case host::Answer::Caps:
      entry.result["available"] = out[0];
      entry.result["attribute"] = out[1];
      entry.lines.push_back("available: " + std::to_string(out[0]) + ", attribute " + Hex(out[1]));
      return;
    case host::Answer::Written: return;  // RunWrite describes it: it needs the board's sample sink
  }
}

// RunWrite: one DACCMD_WRITE_DATA with the request's bytes. A block write
// the board refuses is the driver's failure status; what reached the sample
// sink tells whether an accepted one arrived whole.
Outcome RunWrite(Session& session, Entry& entry, const std::vector<std::uint8_t>& bytes) {
  // The narrowing loses nothing, because Build refuses requests of more than 0xFFFFFFFF bytes.
  const auto size = static_cast<std::uint32_t>(bytes.size());
  std::uint64_t before = 0;
  Outcome ran = RunDac(session, entry, DACCMD_WRITE_DATA, [&](const host::DacModule& dac) {
    // The count is taken inside the callback, after RunDac has set the module up and directly
    // before the write, so that the difference below covers this write alone.
    before = session.Board().SampleBytesDeliveredHere();
    return dac.WriteData(bytes.data(), size);
  });
  // `ran` may be Ok here while the driver's status is a failure. It is returned unchanged, since
  // the entry already holds the status that tells the rest.
  if (!DriverSaidOk(ran, entry)) return ran;
  // If the count goes from 100 to 104 during a write of 8 bytes, `accepted` is 4 and the command
  // fails with "received 4 of 8 bytes", although the driver answered a success.
  const std::uint64_t accepted = session.Board().SampleBytesDeliveredHere() - before;
  entry.result["bytes"] = size;
  if (accepted < size) {
    entry.result["accepted"] = accepted;
    return Outcome::Failure("the board did not accept the block write: it received " +
                            std::to_string(accepted) + " of " + std::to_string(size) + " bytes");
  }
  entry.result["sinkBytes"] = session.Board().SampleBytesDelivered();
  entry.lines.push_back("wrote " + std::to_string(size) + " bytes; the converter has received " +
                        std::to_string(session.Board().SampleBytesDelivered()) + " in all");
  return Outcome::Ok();
}

// Sends the request by the shape of its row: Data goes to RunWrite with the byte vector, None
// passes a null block, and other shapes pass an array of words that the driver may fill in place.
Outcome RunRequest(Session& session, Entry& entry, const DacRequest& request) {
  const CommandRow& row = *request.row;
  if (row.shape == host::Shape::Data) return RunWrite(session, entry, request.bytes);
  // The driver gets a copy, because it writes answers over the words it was sent. The request
  // stays as built, so Describe can still show the sent values and the action can run again.
  std::array<std::uint32_t, host::kMaxBlockWords> block = request.words;
  Outcome ran = RunDac(session, entry, row.code, [&](const host::DacModule& dac) {
    return dac.Command(row.code, row.shape == host::Shape::None ? nullptr : block.data());
  });
  // After a failure the block holds no answer worth showing, so nothing is described.
  if (DriverSaidOk(ran, entry)) Describe(request, block, entry);
  return ran;
}

// Value: one field of one subcommand, bound to a number that the transform
// has checked and written as decimal. `typed` keeps the text as given, for
// the command's text. A tree is parsed again and again, so only an option
// this parse gave (count) says anything about this line.
struct Value {
  const CommandField* field = nullptr;
  CLI::Option* option = nullptr;
  std::uint32_t number = 0;
  std::vector<std::string> texts;  // Bytes
  std::string typed;
};

std::string ValueHelp(const CommandField& field) {
  if (field.kind == FieldKind::Bytes) return std::string(field.help);
  std::string help = IsSwitch(field) ? "on, off, or " + host::RangeText(field) : host::FieldHelp(field);
  if (!field.option.empty()) help += " (default " + std::to_string(field.fallback) + ")";
  return help;
}

// Binds one field to the subcommand. CLI11 keeps references to value.number or value.texts, and
// the transform keeps a pointer to `value`, so the Value must stay at its address as long as the
// tree is parsed. A Bytes field gets no transform: its words are decoded later, in Build.
CLI::Option* AddValue(CLI::App* sub, Value& value, bool required) {
  const CommandField& field = *value.field;
  if (field.kind == FieldKind::Bytes) {
    value.option = sub->add_option(std::string(field.metavar), value.texts, ValueHelp(field));
    return value.option;
  }
  const std::string name = field.option.empty() ? std::string(field.metavar) : std::string(field.option);
  value.option = sub->add_option(name, value.number, ValueHelp(field));
  Value* target = &value;
  value.option->transform(CLI::Validator(
      [target](std::string& text) -> std::string {
        // The text as typed is saved first, because the transform overwrites `text` below.
        target->typed = text;
        std::uint32_t number = 0;
        // The words of a switch in any case: on, On, ON.
        std::string word = text;
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The words on and off are tried before the number check, which would refuse them. A
        // switch still takes a plain number within its field's range.
        if (IsSwitch(*target->field) && (word == "on" || word == "off")) {
          number = word == "on" ? 1u : 0u;
        } else if (const Expected<std::uint32_t> checked = CheckedNumber(text, target->field); checked) {
          number = *checked;
        } else {
          // For CLI11 a non-empty string from a validator is the error message and an empty one
          // means accepted.
          return checked.Error().message;
        }
        // CLI11 converts this rewritten text to the integer, so "0x10" reaches value.number as 16
        // by way of "16", and "on" by way of "1".
        text = std::to_string(number);
        return "";
      },
      IsSwitch(field) ? "on|off|NUMBER" : "NUMBER"));
  if (required) value.option->required();
  return value.option;
}

// One subcommand: the rows it sends (a reader without fields first, when
// there is one) and the values of the setter's fields.
struct Subcommand {
  std::vector<const CommandRow*> rows;
  // Index i here is also the index of the setter's field and of the word it fills in the argument
  // block.
  std::vector<Value> values;  // of the last row, the one with fields
  // Stays null unless the last row has the shape Data.
  CLI::Option* file = nullptr;
  std::string fileName;
};

// Joins the help of the rows into one sentence, the later ones introduced by what chooses them.
// Whether that reads "given a value" or "given any field" depends on the row's first field being
// positional.
std::string CommandHelp(const Subcommand& sub) {
  std::string help;
  for (const CommandRow* row : sub.rows) {
    std::string part = std::string(row->help) + " (" + std::string(row->name) + ")";
    if (!help.empty()) {
      part[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(part[0])));
      const bool positional = !row->fields.empty() && row->fields[0].option.empty();
      help += positional ? "; given a value: " + part : "; given any field: " + part;
    } else {
      help = part;
    }
  }
  return help;
}

// Turns what the last parse left in `sub` into a Command: it picks the row, fills the words or
// bytes, reads the file if one is named, and writes to *command only at the end. A failure thus
// leaves *command untouched.
Outcome Build(const Subcommand& sub, Command* command) {
  bool given = false;
  for (const Value& value : sub.values) given = given || value.option->count() > 0;
  given = given || (sub.file != nullptr && sub.file->count() > 0);
  const CommandRow* row = sub.rows.back();
  // With two rows, plain "lead" takes the front one, the reader, and "lead 1" the back one, the
  // setter. With a single row both ends are the same.
  if (sub.rows.size() > 1 && !given) row = sub.rows.front();
  DacRequest request;
  request.row = row;
  std::string text(row->words);
  if (row == sub.rows.back()) {
    for (std::size_t i = 0; i < sub.values.size(); ++i) {
      const Value& value = sub.values[i];
      const bool here = value.option->count() > 0;
      if (value.field->kind == FieldKind::Bytes) {
        if (here) {
          // The decoded words are appended in order, so "01 02ff" gives the three bytes 01, 02 and
          // ff.
          for (const std::string& word : value.texts) {
            const Expected<std::vector<std::uint8_t>> bytes = HexBytes(word);
            if (!bytes) return bytes.Error();
            request.bytes.insert(request.bytes.end(), bytes->begin(), bytes->end());
          }
        }
        continue;
      }
      // A field left out is sent as its catalogue fallback, not as the value the driver holds at
      // present. Setting one option of several therefore also sends the fallbacks of the others.
      request.words[i] = here ? value.number : value.field->fallback;
    }
    if (sub.values.size() == 1 && sub.values[0].field->kind == FieldKind::Number &&
        sub.values[0].field->option.empty()) {
      // A lone positional number is shown as it was typed, so "lead 0x1" keeps its 0x1. `typed`
      // belongs to this line, because such a value is either required or is what chose the setter.
      text += " " + sub.values[0].typed;
    } else if (sub.rows.size() > 1) {
      // Marks the setter in messages, since the reader has the same words.
      text += " (set)";
    }
  }
  if (row->shape == host::Shape::Data) {
    // sub.file is set here, as AddSubcommand adds the option for each setter of shape Data.
    const bool fromFile = sub.file->count() > 0;
    if (fromFile && !request.bytes.empty()) return Outcome::Usage("give bytes or --file, not both");
    if (fromFile) {
      std::string contents;
      if (std::string why; !host::ReadInputFile(sub.fileName, host::InputKind::Data, &contents, &why)) {
        return Outcome::Input(why);
      }
      // An empty file gets its own message naming it; the general check below would only say that
      // nothing was given.
      if (contents.empty())
        return Outcome::Input("--file " + host::Shown(sub.fileName) +
                              ": the file is empty: nothing to write");
      request.bytes.assign(contents.begin(), contents.end());
    }
    if (request.bytes.empty()) return Outcome::Usage("nothing to write (give hexadecimal bytes or --file)");
    if (request.bytes.size() > 0xFFFFFFFFu) return Outcome::Usage("more than 4 GiB in one block write");
  }
  command->text = text;
  command->request = request;
  // The action holds its own copy of the request, because the next line parsed through the same
  // tree overwrites the values in `sub`.
  command->action = [request](Session& session, Entry& entry) { return RunRequest(session, entry, request); };
  return Outcome::Ok();
}

void AddSubcommand(CommandSet& set, CLI::App* parent, const std::string& name,
                   const std::vector<const CommandRow*>& rows) {
  // CLI11 is given addresses inside this object, so it lives on the heap, and the builder
  // registered at the end shares ownership to keep it alive after this function returns.
  auto sub = std::make_shared<Subcommand>();
  sub->rows = rows;
  CLI::App* app = parent->add_subcommand(name, CommandHelp(*sub));
  const CommandRow& setter = *rows.back();
  const bool optional = rows.size() > 1;
  // The vector gets its full size before any option is bound. Growing it later would move the
  // Values and leave the bound addresses dangling.
  sub->values.resize(setter.fields.size());
  for (std::size_t i = 0; i < setter.fields.size(); ++i) {
    sub->values[i].field = &setter.fields[i];
    // A value is required when it is a positional number of a subcommand with one row. With two
    // rows its absence selects the reader, and Bytes may be replaced by --file, so Build checks
    // those itself.
    AddValue(app, sub->values[i],
             !optional && setter.fields[i].option.empty() && setter.fields[i].kind == FieldKind::Number);
  }
  if (setter.shape == host::Shape::Data) {
    sub->file = app->add_option("--file", sub->fileName, "send the bytes of this file instead");
  }
  std::vector<std::string> examples;
  for (const CommandRow* row : rows) {
    examples.push_back("dacout " + std::string(row->words) +
                       (row->example.empty() ? "" : " " + std::string(row->example)));
  }
  app->footer(Example(examples));
  set.Add(app, [sub](Command* command) { return Build(*sub, command); });
}

}  // namespace

// Works in two passes: the first gathers the rows by their words, the second adds a subcommand for
// each distinct text, creating a group when the first two-part command of that group comes up.
void AddCatalogueCommands(CommandSet& set, CLI::App& app, bool dac) {
  // The subcommands in the order of their first row; rows with the same
  // words together.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const CommandRow*>> rows;
  for (const CommandRow& row : host::kCatalogue) {
    if (row.words.empty() || row.dac != dac) continue;
    const std::string words(row.words);
    // The lookup must come before rows[words], which creates the entry. `order` keeps the
    // catalogue's order, which the sorted map loses.
    if (rows.find(words) == rows.end()) order.push_back(words);
    rows[words].push_back(&row);
  }
  std::map<std::string, CLI::App*> groups;
  for (const std::string& words : order) {
    // A reader (no fields) first, then the setter.
    std::vector<const CommandRow*>& group = rows[words];
    // Build relies on this order: it takes the front row as the reader and the back row as the one
    // with fields. The stable sort leaves rows of the same kind in catalogue order.
    std::stable_sort(group.begin(), group.end(), [](const CommandRow* a, const CommandRow* b) {
      return a->fields.empty() && !b->fields.empty();
    });
    const std::size_t blank = words.find(' ');
    if (blank == std::string::npos) {
      AddSubcommand(set, &app, words, group);
      continue;
    }
    const std::string first = words.substr(0, blank);
    // A reference into the map, so that assigning `parent` below also records the group for later
    // commands with the same first word.
    CLI::App*& parent = groups[first];
    if (parent == nullptr) {
      std::string help;
      for (const host::CommandGroup& known : host::kGroups) {
        if (known.word == first) help = std::string(known.help);
      }
      parent = app.add_subcommand(first, help);
      // A group sends nothing itself, so "chip" without a second word is a parse error.
      parent->require_subcommand(1);
      std::vector<std::string> examples;
      for (const CommandRow& row : host::kCatalogue) {
        // The blank after the word keeps a longer word with the same beginning from matching. The
        // first two matching rows serve as examples.
        if (std::string(row.words).rfind(first + " ", 0) == 0 && examples.size() < 2) {
          examples.push_back("dacout " + std::string(row.words) + " " + std::string(row.example));
        }
      }
      parent->footer(Example(examples));
    }
    // The subcommand is named by the rest of the words, "write" for "chip write", while its
    // examples and command text use the full words of the row.
    AddSubcommand(set, parent, words.substr(blank + 1), group);
  }
}

}  // namespace dacout
