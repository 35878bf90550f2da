// The commands that look at the emulated board itself, never through the
// driver: regs (the board's back door) and board (its description).
#include <chrono>
#include <cstdio>
#include <thread>

#include "emu/board_file.h"
#include "emu/shared_board.h"
#include "text/number_text.h"
#include "text/text_lines.h"
#include "tools/commands.h"
#include "tools/interrupt.h"
#include "tools/options.h"

namespace dacout {
namespace {

// Pads to eight digits, so 0x1F shows as 0x0000001F; with the prefix and the terminator that takes
// 11 of the 16 bytes.
std::string Hex8(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// RegAddress: "BLOCK.REG", where BLOCK is a number 0..15, D (the DAC
// block) or M (the main block) of the board as it is configured.
struct RegAddress {
  // Dac and Main stay symbolic until a board is open, since only its configuration tells which
  // number they mean.
  enum class Block { Number, Dac, Main };
  Block kind = Block::Number;
  // Meaningful only when kind is Number; for D and M it keeps its default and Resolve ignores it.
  std::int32_t block = 0;
  std::uint32_t reg = 0;
  bool direct = false;
  std::string text;
};

// Names are matched exactly: "D", "d" and "dac" are accepted, while "DAC" falls through to the
// number parser and is refused there. Numbers may be decimal or hexadecimal, so "10" and "0xA"
// name the same block.
bool ParseBlockName(const std::string& text, RegAddress* address) {
  if (text == "D" || text == "d" || text == "dac") {
    address->kind = RegAddress::Block::Dac;
    return true;
  }
  if (text == "M" || text == "m" || text == "main") {
    address->kind = RegAddress::Block::Main;
    return true;
  }
  std::uint64_t number = 0;
  if (!emu::ParseUnsigned(text, REG_BLOCK_COUNT - 1, &number)) return false;
  address->kind = RegAddress::Block::Number;
  address->block = static_cast<std::int32_t>(number);
  return true;
}

Outcome ParseRegAddress(const std::string& text, bool direct, RegAddress* address) {
  // Direct and indirect registers have different counts, so the same number can be valid in one
  // form and refused in the other. The check is made here, before a board is opened.
  const std::uint32_t count = direct ? emu::kDirectCount : emu::kIndirectCount;
  const auto dot = text.find('.');
  std::uint64_t reg = 0;
  // Splits at the first dot: "D.0x10" gives the DAC block and register 16, while "5.1.2" fails
  // because "1.2" is no number. The npos test must come first, as the substr calls rely on a real
  // position. On failure the address may already carry a block, so callers must drop it.
  if (dot == std::string::npos || !ParseBlockName(text.substr(0, dot), address) ||
      !emu::ParseUnsigned(text.substr(dot + 1), count - 1, &reg)) {
    return Outcome::Usage("bad register '" + host::Shown(text) +
                          "': write BLOCK.REG, BLOCK 0..15, D or M, REG below " + Hex(count) +
                          (direct ? " (direct)" : ""));
  }
  address->reg = static_cast<std::uint32_t>(reg);
  address->direct = direct;
  address->text = text;
  return Outcome::Ok();
}

// Resolve: the block number on the opened board; -1 when the board has
// no such block.
std::int32_t Resolve(Session& session, const RegAddress& address) {
  // D and M are looked up at this point, not while parsing, because the parse callbacks have no
  // session and so no board configuration.
  switch (address.kind) {
    case RegAddress::Block::Dac: return session.Board().Config().dacBlock;
    case RegAddress::Block::Main: return session.Board().Config().mainBlock;
    case RegAddress::Block::Number: break;
  }
  return address.block;
}

// Open: opens the board and finds the block's number on it.
Expected<std::int32_t> Open(Session& session, const RegAddress& address) {
  // The board has to be open before Resolve reads its configuration. A failure to open is handed
  // back unchanged.
  if (Outcome opened = session.OpenBoard(); !opened) return opened;
  const std::int32_t block = Resolve(session, address);
  // Only D or M can give a negative number here, because ParseBlockName takes no negative block.
  // That is why the message needs just the two names.
  if (block < 0) {
    return Outcome::Input(std::string("the board has no ") +
                          (address.kind == RegAddress::Block::Dac ? "DAC" : "main") + " block");
  }
  return block;
}

// Shows the resolved number instead of the letter that was typed: with the DAC block at 5,
// "D.0x10" is reported as block 5.
std::string Place(std::int32_t block, const RegAddress& address) {
  return std::to_string(block) + "." + Hex(address.reg) + (address.direct ? " (direct)" : "");
}

// Needs an open board and a block number from Open; the address's own block field is not
// consulted, since it is not set for D and M.
std::uint32_t ReadReg(Session& session, std::int32_t block, const RegAddress& address) {
  return address.direct ? session.Board().Direct(block, address.reg)
                        : session.Board().Indirect(block, address.reg);
}

// The commands below share this two-stage shape. The callback given to set.Add checks the options,
// answers usage errors and fills in the Command; the action stored there takes a Session, opens
// the board and does the work, leaving JSON in entry.result and readable text in entry.lines.
void AddRegsRead(CommandSet& set, CLI::App* regs) {
  CLI::App* sub = regs->add_subcommand("read", "Read a register of the board");
  // CLI11 keeps a reference to the variable bound to an option and fills it when it parses, so the
  // storage comes from the command set; a plain local would be gone once this function returns.
  auto text = set.Fresh<std::string>();
  auto direct = set.Fresh<bool>(false);
  sub->add_option("REG", *text, "BLOCK.REG, e.g. D.0x10 or 0.0x100")->required();
  sub->add_flag("--direct", *direct, "a direct register (0..15) instead of an indirect one");
  sub->footer(Example({"dacout regs read D.0x100", "dacout regs read --direct D.0"}));
  set.Add(sub, [text, direct](Command* command) -> Outcome {
    RegAddress address;
    if (Outcome parsed = ParseRegAddress(*text, *direct, &address); !parsed) return parsed;
    command->text = "regs read " + *text;
    // Captures the parsed address by value, so the action does not depend on the option strings
    // any more.
    command->action = [address](Session& session, Entry& entry) {
      const Expected<std::int32_t> found = Open(session, address);
      // Returning here leaves entry.result and entry.lines untouched, so a failed open reports
      // only its error.
      if (!found) return found.Error();
      const std::int32_t block = *found;
      const std::uint32_t value = ReadReg(session, block, address);
      entry.result = {{"block", block}, {"reg", address.reg}, {"direct", address.direct}, {"value", value}};
      entry.lines.push_back(Place(block, address) + " = " + Hex8(value));
      return Outcome::Ok();
    };
    return Outcome::Ok();
  });
}

void AddRegsWrite(CommandSet& set, CLI::App* regs) {
  CLI::App* sub = regs->add_subcommand("write", "Write a register of the board");
  auto text = set.Fresh<std::string>();
  auto value = set.Fresh<std::string>();
  auto direct = set.Fresh<bool>(false);
  sub->add_option("REG", *text, "BLOCK.REG, e.g. D.0x10")->required();
  sub->add_option("VALUE", *value, "32 bits")->required()->check(NumberCheck());
  sub->add_flag("--direct", *direct, "a direct register (0..15) instead of an indirect one");
  sub->footer(Example({"dacout regs write M.0 0x10", "dacout regs write --direct D.0 0x1000"}));
  set.Add(sub, [text, value, direct](Command* command) -> Outcome {
    RegAddress address;
    if (Outcome parsed = ParseRegAddress(*text, *direct, &address); !parsed) return parsed;
    // The VALUE option carries NumberCheck, so the text has passed that check before it is
    // converted here.
    const std::uint32_t word = Number(*value);
    command->text = "regs write " + *text + " " + *value;
    command->action = [address, word](Session& session, Entry& entry) {
      const Expected<std::int32_t> found = Open(session, address);
      if (!found) return found.Error();
      const std::int32_t block = *found;
      // The mark names the resolved block and goes in ahead of the store, so the note comes before
      // the change it describes.
      session.Board().Mark("back door: " + Place(block, address) + " := " + Hex8(word));
      if (address.direct) {
        session.Board().SetDirect(block, address.reg, word);
      } else {
        session.Board().SetIndirect(block, address.reg, word);
      }
      // Reports the word that was asked for; the register is not read back, unlike in the chip
      // command.
      entry.result = {{"block", block}, {"reg", address.reg}, {"direct", address.direct}, {"value", word}};
      entry.lines.push_back(Place(block, address) + " := " + Hex8(word));
      return Outcome::Ok();
    };
    return Outcome::Ok();
  });
}

void AddRegsChip(CommandSet& set, CLI::App* regs) {
  CLI::App* sub = regs->add_subcommand("chip", "Read, or write, a register of the converter chip");
  auto address = set.Fresh<std::string>();
  auto value = set.Fresh<std::string>();
  sub->add_option("ADDRESS", *address, "chip register 0..0xFF")->required()->check(NumberCheck());
  sub->add_option("VALUE", *value, "byte to store")->check(NumberCheck());
  sub->footer(Example({"dacout regs chip 0x05", "dacout regs chip 0x05 0x81"}));
  set.Add(sub, [address, value](Command* command) -> Outcome {
    const std::uint32_t where = Number(*address);
    // An omitted VALUE leaves the string empty and means a read. The text "0" is not empty, so a
    // zero byte can still be stored.
    const bool writing = !value->empty();
    const std::uint32_t byte = writing ? Number(*value) : 0;
    // NumberCheck does not replace this range test: the address and the byte both travel as 32-bit
    // numbers, and the byte is narrowed to 8 bits when it is stored. For a read, byte is 0 and
    // passes.
    if (where > 0xFF || byte > 0xFF) {
      return Outcome::Usage("a chip register is 0..0xFF and holds a byte");
    }
    command->text = "regs chip " + *address + (writing ? " " + *value : "");
    command->action = [where, writing, byte](Session& session, Entry& entry) {
      if (Outcome opened = session.OpenBoard(); !opened) return opened;
      if (writing) {
        session.Board().Mark("back door: chip[" + Hex(where) + "] := " + Hex(byte));
        session.Board().SetChip(where, static_cast<std::uint8_t>(byte));
      }
      // Read after the optional write, so both forms report what the board now holds and not the
      // argument.
      const std::uint32_t now = session.Board().Chip(where);
      entry.result = {{"address", where}, {"value", now}};
      entry.lines.push_back("chip[" + Hex(where) + "] " + (writing ? ":= " : "= ") + Hex(now));
      return Outcome::Ok();
    };
    return Outcome::Ok();
  });
}

// Collects the non-zero registers of one block as JSON and as text rows. The board must be open.
// With `always` false, a block that is all zero adds no line and gives a null Json, which the
// caller has to filter out; with `always` true it gives the line "block N: all zero" and an object
// with two empty maps.
Json DumpBlock(Session& session, std::int32_t block, bool always, std::vector<std::string>* lines) {
  emu::Board& board = session.Board();
  Json indirect = Json::object();
  Json direct = Json::object();
  // Rows are gathered apart from `lines` because the title goes above them and its wording depends
  // on whether there are any.
  std::vector<std::string> rows;
  for (std::uint32_t reg = 0; reg < emu::kIndirectCount; ++reg) {
    const std::uint32_t value = board.Indirect(block, reg);
    if (value == 0) continue;
    indirect[Hex(reg)] = value;
    rows.push_back("  " +
                   std::string(reg < 0x10    ? "  "
                               : reg < 0x100 ? " "
                                             : "") +
                   Hex(reg) + " = " + Hex8(value));
  }
  for (std::uint32_t reg = 0; reg < emu::kDirectCount; ++reg) {
    const std::uint32_t value = board.Direct(block, reg);
    if (value == 0) continue;
    direct[Hex(reg)] = value;
    rows.push_back("  direct " + Hex(reg) + " = " + Hex8(value));
  }
  if (!always && rows.empty()) return nullptr;
  std::string title = "block " + std::to_string(block);
  // Two separate tests, because one block may have both roles; its title then carries both notes.
  if (block == board.Config().mainBlock) title += " (main block)";
  if (block == board.Config().dacBlock) title += " (DAC block)";
  lines->push_back(title + (rows.empty() ? ": all zero" : ":"));
  lines->insert(lines->end(), rows.begin(), rows.end());
  return {{"block", block}, {"indirect", indirect}, {"direct", direct}};
}

void AddRegsDump(CommandSet& set, CLI::App* regs) {
  CLI::App* sub = regs->add_subcommand(
      "dump", "Show every register that is not zero, the chip, the busy count and the sample sink");
  auto text = set.Fresh<std::string>();
  sub->add_option("BLOCK", *text, "only this block (0..15, D or M)");
  sub->footer(Example({"dacout regs dump", "dacout regs dump D"}));
  set.Add(sub, [text](Command* command) -> Outcome {
    // Filled in only when a block was named; otherwise the action goes through the whole board and
    // never looks at it.
    RegAddress address;
    const bool one = !text->empty();
    if (one && !ParseBlockName(*text, &address)) {
      return Outcome::Usage("bad block '" + host::Shown(*text) + "' (0..15, D or M)");
    }
    command->text = "regs dump" + (one ? " " + *text : "");
    command->action = [address, one](Session& session, Entry& entry) {
      Json blocks = Json::array();
      if (one) {
        // Open is used here because D or M must be resolved. The branch without a block has
        // nothing to resolve and opens the board directly. Either way the board is open before the
        // chip and the counters are read below.
        const Expected<std::int32_t> found = Open(session, address);
        if (!found) return found.Error();
        // A block asked for by name is shown even if it is all zero, so the user gets an answer;
        // the full dump leaves such blocks out.
        blocks.push_back(DumpBlock(session, *found, true, &entry.lines));
      } else {
        if (Outcome opened = session.OpenBoard(); !opened) return opened;
        for (std::int32_t block = 0; block < REG_BLOCK_COUNT; ++block) {
          Json dumped = DumpBlock(session, block, false, &entry.lines);
          // Zero blocks come back as null and are skipped, so positions in the array are not block
          // numbers; readers must use each entry's "block" field.
          if (!dumped.is_null()) blocks.push_back(dumped);
        }
      }
      emu::Board& board = session.Board();
      Json chip = Json::object();
      std::string chipLine;
      for (std::uint32_t reg = 0; reg < emu::kChipRegisters; ++reg) {
        const std::uint8_t value = board.Chip(reg);
        if (value == 0) continue;
        chip[Hex(reg)] = value;
        // Each piece brings its own leading blank, as does the " all zero" text used when no chip
        // register is set.
        chipLine += " [" + Hex(reg) + "]=" + Hex(value);
      }
      entry.lines.push_back("chip:" + (chipLine.empty() ? std::string(" all zero") : chipLine));
      const std::uint32_t busy = board.BusyRemaining();
      // kBusyForever is a marker, not a count, so the text spells it out. The JSON field
      // busyRemaining carries the raw number.
      entry.lines.push_back("busy: " + (busy == emu::kBusyForever ? std::string("for ever")
                                                                  : std::to_string(busy) + " polls left"));
      entry.lines.push_back("sample sink: " + std::to_string(board.SampleWrites()) + " writes, " +
                            std::to_string(board.SampleBytesDelivered()) + " bytes, " +
                            std::to_string(board.SampleBytesKept()) + " kept");
      entry.result = {{"blocks", blocks},
                      {"chip", chip},
                      {"busyRemaining", busy},
                      {"sampleWrites", board.SampleWrites()},
                      {"sampleBytes", board.SampleBytesDelivered()},
                      {"sampleBytesKept", board.SampleBytesKept()}};
      return Outcome::Ok();
    };
    return Outcome::Ok();
  });
}

void AddRegsWait(CommandSet& set, CLI::App* regs) {
  CLI::App* sub = regs->add_subcommand(
      "wait", "Wait until a register holds a value (for instance one that another process sets)");
  auto text = set.Fresh<std::string>();
  auto value = set.Fresh<std::string>();
  auto mask = set.Fresh<std::string>();
  auto timeout = set.Fresh<std::string>();
  auto direct = set.Fresh<bool>(false);
  sub->add_option("REG", *text, "BLOCK.REG, e.g. 5.0x10")->required();
  sub->add_option("VALUE", *value, "the value to wait for")->required()->check(NumberCheck());
  sub->add_option("--mask", *mask, "compare only these bits (default all)")->check(NumberCheck());
  sub->add_option("--timeout", *timeout, "give up after this many milliseconds (default 10000)")
      ->check(NumberCheck());
  sub->add_flag("--direct", *direct, "a direct register (0..15) instead of an indirect one");
  sub->footer(Example({"dacout --board-shared bench regs wait 5.0x10 1 --timeout 5000"}));
  set.Add(sub, [text, value, mask, timeout, direct](Command* command) -> Outcome {
    RegAddress address;
    if (Outcome parsed = ParseRegAddress(*text, *direct, &address); !parsed) return parsed;
    const std::uint32_t want = Number(*value);
    // With no mask every bit counts. A mask of 0 compares nothing, so the wait then ends at the
    // first read.
    const std::uint32_t bits = mask->empty() ? 0xFFFFFFFFu : Number(*mask);
    const std::uint32_t limit = timeout->empty() ? 10000u : Number(*timeout);
    command->text = "regs wait " + *text + " " + *value;
    command->action = [address, want, bits, limit](Session& session, Entry& entry) {
      const Expected<std::int32_t> found = Open(session, address);
      if (!found) return found.Error();
      const std::int32_t block = *found;
      // The steady clock is not moved by changes to the system time, so such a change neither
      // shortens nor stretches the timeout.
      const auto start = std::chrono::steady_clock::now();
      const auto deadline = start + std::chrono::milliseconds(limit);
      // Read once before the deadline is looked at, so a timeout of 0 still succeeds if the
      // register already holds the value.
      std::uint32_t now = ReadReg(session, block, address);
      // Both sides are masked, so bits of VALUE outside the mask do not matter: with VALUE 0x12
      // and mask 0x0F, a register holding 0xF2 ends the wait because both reduce to 0x02. The
      // value is compared before the clock is checked, so a match seen by the last read wins over
      // a deadline that has just passed.
      while ((now & bits) != (want & bits)) {
        if (std::chrono::steady_clock::now() >= deadline) {
          // The result is set before failing, so the last value read is kept in the entry. The
          // message shows that value whole, but the wanted one masked.
          entry.result = {{"value", now}, {"timedOut", true}};
          return Outcome::Failure("timed out after " + std::to_string(limit) +
                                  " ms: " + Place(block, address) + " holds " + Hex8(now) + ", not " +
                                  Hex8(want & bits));
        }
        // Checked on each round, between sleeps of about a millisecond, so an interrupt ends even
        // a long wait soon.
        if (Interrupted()) return Outcome::Code(InterruptExitCode(), "interrupted while waiting");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now = ReadReg(session, block, address);
      }
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
              .count();
      entry.result = {{"value", now}, {"timedOut", false}};
      entry.lines.push_back(Place(block, address) + " = " + Hex8(now) + " after " + std::to_string(waited) +
                            " ms");
      return Outcome::Ok();
    };
    return Outcome::Ok();
  });
}

// A negative number means that the board has no such block. The text says "none", while the JSON
// of the board command keeps the raw number.
std::string BlockText(std::int32_t block) { return block < 0 ? "none" : std::to_string(block); }

void AddBoard(CommandSet& set, CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "board", "Show the board in use; reset it to its description, or remove a shared board");
  auto reset = set.Fresh<bool>(false);
  auto remove = set.Fresh<bool>(false);
  sub->add_flag("--reset", *reset, "every register to 0, then identifiers, FIFO geometry and presets");
  sub->add_flag("--remove", *remove, "remove the shared board, so that the next use creates it afresh");
  sub->footer(
      Example({"dacout --board examples/board.txt board", "dacout --board-shared bench board --remove"}));
  set.Add(sub, [reset, remove](Command* command) -> Outcome {
    // Refused while the options are checked, before an action is set, so neither the reset nor the
    // removal is begun.
    if (*reset && *remove) {
      return Outcome::Usage("--reset and --remove exclude each other");
    }
    const bool resetting = *reset;
    const bool removing = *remove;
    command->text = std::string("board") + (resetting ? " --reset" : "") + (removing ? " --remove" : "");
    command->action = [resetting, removing](Session& session, Entry& entry) {
      const std::string name = session.Description().sharedName;
      // Handled before OpenBoard and returned from at once, so removing a shared board does not
      // open it first. The name comes from the session's description, which needs no open board.
      if (removing) {
        if (name.empty()) return Outcome::Input("--remove is for a shared board (--board-shared NAME)");
        if (std::string problem; !emu::SharedBoard::Remove(name, &problem)) return Outcome::Failure(problem);
        entry.result = {{"removed", name}};
        entry.lines.push_back("removed shared board " + name);
        return Outcome::Ok();
      }
      if (Outcome opened = session.OpenBoard(); !opened) return opened;
      emu::Board& board = session.Board();
      if (resetting) {
        // The order matters: Reset sets the registers to 0, so presets applied before it would be
        // lost. The faults of the description are added last, and the report below then shows the
        // board as it is after the reset.
        board.Reset();
        emu::ApplyPresets(board, session.Description().presets);
        for (const emu::Fault& fault : session.Description().faults) board.AddFault(fault);
        entry.lines.push_back("board reset");
      }
      const emu::BoardConfig& config = board.Config();
      Json faults = Json::array();
      // Listed from the board, not from the description, so the report shows the faults the board
      // itself holds.
      for (const emu::Fault& fault : board.Faults()) faults.push_back(emu::FormatFault(fault));
      entry.result = {{"board", session.BoardName()},      {"shared", session.BoardShared()},
                      {"created", session.BoardCreated()}, {"mainBlock", config.mainBlock},
                      {"dacBlock", config.dacBlock},       {"fifoDepth", config.fifoDepth},
                      {"fifoWidth", config.fifoWidthBits}, {"pid", config.pid},
                      {"busyPolls", config.busyPolls},     {"sampleBound", config.sampleBound},
                      {"service", session.ServiceName()},  {"faults", faults}};
      entry.lines.push_back(
          "board:        " +
          (session.BoardShared()
               ? "shared " + name + (session.BoardCreated() ? " (created now)" : " (opened)")
               : std::string("private")));
      entry.lines.push_back("main block:   " + BlockText(config.mainBlock));
      entry.lines.push_back("DAC block:    " + BlockText(config.dacBlock));
      entry.lines.push_back("FIFO:         " + std::to_string(config.fifoDepth) + " words of " +
                            std::to_string(config.fifoWidthBits) + " bits");
      entry.lines.push_back("pid:          " + Hex(config.pid));
      // As in the dump, the endless setting is a marker and is written as a word; the JSON field
      // busyPolls keeps the number.
      entry.lines.push_back("busy polls:   " + (config.busyPolls == emu::kBusyForever
                                                    ? std::string("forever")
                                                    : std::to_string(config.busyPolls)));
      entry.lines.push_back("sample bound: " + std::to_string(config.sampleBound) + " bytes");
      entry.lines.push_back("service:      " + session.ServiceName());
      // One line for each fault, so a board without faults has no such line, while its JSON still
      // has an empty array.
      for (const emu::Fault& fault : board.Faults())
        entry.lines.push_back("fault:        " + emu::FormatFault(fault));
      return Outcome::Ok();
    };
    return Outcome::Ok();
  });
}

}  // namespace

void AddBoardCommands(CommandSet& set, CLI::App& app) {
  CLI::App* regs = app.add_subcommand(
      "regs", "Read, write or dump the board's registers through its back door, never through the driver");
  // CLI11 then demands exactly one subcommand, so "dacout regs" alone is a parse error.
  regs->require_subcommand(1);
  regs->footer(Example({"dacout regs dump", "dacout --board-shared bench regs write D.0x10 0x1234"}) +
               "\nBLOCK.REG names a register: BLOCK is 0..15, D (the DAC block) or M (the main block).");
  AddRegsRead(set, regs);
  AddRegsWrite(set, regs);
  AddRegsChip(set, regs);
  AddRegsDump(set, regs);
  AddRegsWait(set, regs);
  // Takes the application itself, not `regs`: board is a top-level command beside it.
  AddBoard(set, app);
}

}  // namespace dacout
