// The DAC commands: one subcommand per service command of the driver.
#include <array>
#include <cstdio>

#include "emu/board.h"
#include "text/number_text.h"
#include "host/input_file.h"
#include "tools/commands.h"
#include "tools/options.h"

namespace dacout {
namespace {

using Dac = host::DacModule;

std::string Hex8(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string LeadText(std::uint32_t bits) {
  if ((bits & 1u) != 0) return (bits & 2u) != 0 ? "both lead bits set: the DAC block leads" : "the DAC block leads";
  if ((bits & 2u) != 0) return "the main block leads";
  return "no block leads";
}

// Simple: a command without arguments and without answer words.
void AddSimple(CommandSet& set, CLI::App& app, const std::string& name, std::uint32_t code,
               std::int32_t (Dac::*call)() const, const std::string& help, const std::string& done) {
  CLI::App* sub = app.add_subcommand(name, help);
  sub->footer(Example({"dacout " + name}));
  set.Add(sub, [name, code, call, done](Command* command, BuildError*) {
    command->text = name;
    command->action = [code, call, done](Session& session, Entry& entry) {
      const int rc = RunDac(session, entry, code, [call](const Dac& dac) { return (dac.*call)(); });
      if (rc == kExitOk && Succeeded(entry)) entry.lines.push_back(done);
      return rc;
    };
    return true;
  });
}

// WordCommand: "NAME [VALUE]": without a value reads (getCode), with one
// sets (setCode).
struct WordCommand {
  std::string name;
  std::uint32_t setCode;
  std::uint32_t getCode;
  std::int32_t (Dac::*set)(std::uint32_t) const;
  std::int32_t (Dac::*get)(std::uint32_t*) const;
  std::string help;
  std::string valueHelp;
  std::vector<std::string> examples;
  std::string (*describe)(std::uint32_t);  // the answer for a person
  const host::Field* field;                 // what VALUE may be; null: any 32 bits
};

std::string DescribeLead(std::uint32_t bits) { return "lead: " + Hex(bits) + " (" + LeadText(bits) + ")"; }
std::string DescribeWord16(std::uint32_t word) { return "word16: " + Hex(word); }
std::string DescribeSwitch(std::uint32_t on) { return std::string("switch: ") + (on != 0 ? "on" : "off"); }

void AddWordCommand(CommandSet& set, CLI::App& app, const WordCommand& desc, bool switchWords) {
  CLI::App* sub = app.add_subcommand(desc.name, desc.help);
  auto value = std::make_shared<std::string>();
  CLI::Option* option =
      sub->add_option("VALUE", *value, desc.field != nullptr ? host::FieldHelp(*desc.field) : desc.valueHelp);
  if (switchWords) {
    option->check(CLI::IsMember({"on", "off"}) | NumberCheck());
  } else if (desc.field != nullptr) {
    option->check(FieldCheck(*desc.field));
  } else {
    option->check(NumberCheck());
  }
  sub->footer(Example(desc.examples));
  set.Add(sub, [desc, value, switchWords](Command* command, BuildError*) {
    command->text = desc.name + (value->empty() ? "" : " " + *value);
    if (value->empty()) {
      command->action = [desc](Session& session, Entry& entry) {
        std::uint32_t word = 0;
        const int rc = RunDac(session, entry, desc.getCode,
                              [&desc, &word](const Dac& dac) { return (dac.*desc.get)(&word); });
        if (rc == kExitOk && Succeeded(entry)) {
          entry.result[desc.name] = word;
          entry.lines.push_back(desc.describe(word));
        }
        return rc;
      };
      return true;
    }
    std::uint32_t word = 0;
    if (switchWords && (*value == "on" || *value == "off")) {
      word = *value == "on" ? 1u : 0u;
    } else {
      word = Number(*value);
    }
    command->action = [desc, word](Session& session, Entry& entry) {
      const int rc = RunDac(session, entry, desc.setCode,
                            [&desc, word](const Dac& dac) { return (dac.*desc.set)(word); });
      if (rc == kExitOk && Succeeded(entry)) {
        entry.lines.push_back(desc.name + " := " +
                              (desc.setCode == DACCMD_SET_SWITCH ? std::string(word != 0 ? "on" : "off") : Hex(word)));
      }
      return rc;
    };
    return true;
  });
}

void AddLeadFields(CommandSet& set, CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "leadfields",
      "Read the fields of register 5 of the leading block (DACCMD_GET_LEADFIELDS), or set them "
      "(DACCMD_SET_LEADFIELDS) when any field is given; fields not given are set to 0");
  struct Fields {
    std::string selLow, flag6, flag7, selHigh, flag14;
  };
  auto fields = std::make_shared<Fields>();
  using namespace host::fields;
  sub->add_option("--sel-low", fields->selLow, host::FieldHelp(kSelLow))->check(FieldCheck(kSelLow));
  sub->add_option("--flag6", fields->flag6, host::FieldHelp(kFlag6))->check(FieldCheck(kFlag6));
  sub->add_option("--flag7", fields->flag7, host::FieldHelp(kFlag7))->check(FieldCheck(kFlag7));
  sub->add_option("--sel-high", fields->selHigh, host::FieldHelp(kSelHigh))->check(FieldCheck(kSelHigh));
  sub->add_option("--flag14", fields->flag14, host::FieldHelp(kFlag14))->check(FieldCheck(kFlag14));
  sub->footer(Example({"dacout leadfields", "dacout leadfields --sel-low 5 --sel-high 3 --flag14 1"}));
  set.Add(sub, [fields](Command* command, BuildError*) {
    const Fields& f = *fields;
    const bool setting = !(f.selLow.empty() && f.flag6.empty() && f.flag7.empty() &&
                           f.selHigh.empty() && f.flag14.empty());
    command->text = setting ? "leadfields (set)" : "leadfields";
    if (!setting) {
      command->action = [](Session& session, Entry& entry) {
        LeadFields read{};
        const int rc = RunDac(session, entry, DACCMD_GET_LEADFIELDS,
                              [&read](const Dac& dac) { return dac.GetLeadFields(&read); });
        if (rc == kExitOk && Succeeded(entry)) {
          entry.result = {{"selLow", read.selLow}, {"flag6", read.flag6}, {"flag7", read.flag7},
                          {"selHigh", read.selHigh}, {"flag14", read.flag14}};
          entry.lines.push_back("leadfields: sel-low " + Hex(read.selLow) + ", flag6 " +
                                std::to_string(read.flag6) + ", flag7 " + std::to_string(read.flag7) +
                                ", sel-high " + Hex(read.selHigh) + ", flag14 " +
                                std::to_string(read.flag14));
        }
        return rc;
      };
      return true;
    }
    auto value = [](const std::string& text) { return text.empty() ? 0u : Number(text); };
    const LeadFields wanted{value(f.selLow), value(f.flag6), value(f.flag7), value(f.selHigh),
                            value(f.flag14)};
    command->action = [wanted](Session& session, Entry& entry) {
      const int rc = RunDac(session, entry, DACCMD_SET_LEADFIELDS,
                            [&wanted](const Dac& dac) { return dac.SetLeadFields(wanted); });
      if (rc == kExitOk && Succeeded(entry)) entry.lines.push_back("leadfields set");
      return rc;
    };
    return true;
  });
}

void AddStatus(CommandSet& set, CLI::App& app) {
  CLI::App* sub = app.add_subcommand("status", "Read the DAC block's status register (DACCMD_GET_STATUS)");
  sub->footer(Example({"dacout status"}));
  set.Add(sub, [](Command* command, BuildError*) {
    command->text = "status";
    command->action = [](Session& session, Entry& entry) {
      std::uint32_t status = 0;
      const int rc = RunDac(session, entry, DACCMD_GET_STATUS,
                            [&status](const Dac& dac) { return dac.GetStatus(&status); });
      if (rc == kExitOk && Succeeded(entry)) {
        entry.result["status"] = status;
        const bool busy = (status & emu::kStatusBusyBit) != 0;
        entry.result["busy"] = busy;
        entry.lines.push_back("status: " + Hex8(status) + (busy ? " (bit 12 set: busy)" : ""));
      }
      return rc;
    };
    return true;
  });
}

void AddBlock(CommandSet& set, CLI::App& app) {
  CLI::App* sub = app.add_subcommand("block", "The DAC block number the service found (DACCMD_GET_BLOCK)");
  sub->footer(Example({"dacout block"}));
  set.Add(sub, [](Command* command, BuildError*) {
    command->text = "block";
    command->action = [](Session& session, Entry& entry) {
      std::int32_t block = 0;
      const int rc = RunDac(session, entry, DACCMD_GET_BLOCK,
                            [&block](const Dac& dac) { return dac.GetBlock(&block); });
      if (rc == kExitOk && Succeeded(entry)) {
        entry.result["block"] = block;
        entry.lines.push_back("block: " + std::to_string(block) + (block < 0 ? " (not found)" : ""));
      }
      return rc;
    };
    return true;
  });
}

bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>* bytes, BuildError* error) {
  std::string digits = text;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
  if (digits.empty() || digits.size() % 2 != 0) {
    error->message = "'" + text + "' is not an even number of hexadecimal digits";
    return false;
  }
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    std::uint64_t byte = 0;
    if (!emu::ParseUnsigned("0x" + digits.substr(i, 2), 0xFF, &byte)) {
      error->message = "'" + text + "' is not hexadecimal";
      return false;
    }
    bytes->push_back(static_cast<std::uint8_t>(byte));
  }
  return true;
}

void AddWrite(CommandSet& set, CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "write", "Write bytes to the DAC block's data register in one block write (DACCMD_WRITE_DATA)");
  auto hex = std::make_shared<std::vector<std::string>>();
  auto file = std::make_shared<std::string>();
  sub->add_option("BYTES", *hex, "hexadecimal bytes, e.g. 0100ff7f (several words are joined)");
  sub->add_option("--file", *file, "send the bytes of this file instead");
  sub->footer(Example({"dacout write 00010000ffff0000", "dacout write --file block.bin"}));
  set.Add(sub, [hex, file](Command* command, BuildError* error) {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    if (!file->empty() && !hex->empty()) {
      error->message = "give bytes or --file, not both";
      return false;
    }
    if (!file->empty()) {
      std::string contents;
      if (!host::ReadInputFile(*file, host::InputKind::Data, &contents, &error->message)) {
        error->showUsage = false;
        return false;
      }
      bytes->assign(contents.begin(), contents.end());
    } else {
      for (const std::string& word : *hex) {
        if (!ParseHexBytes(word, bytes.get(), error)) return false;
      }
    }
    if (bytes->empty()) {
      error->message = "nothing to write (give hexadecimal bytes or --file)";
      return false;
    }
    if (bytes->size() > 0xFFFFFFFFu) {
      error->message = "more than 4 GiB in one block write";
      return false;
    }
    command->text = "write";
    command->action = [bytes](Session& session, Entry& entry) {
      const auto size = static_cast<std::uint32_t>(bytes->size());
      std::uint64_t before = 0;
      const int rc = RunDac(session, entry, DACCMD_WRITE_DATA, [&](const Dac& dac) {
        before = session.Board().SampleBytesDelivered();
        return dac.WriteData(bytes->data(), size);
      });
      // The driver answers SIDE_OK whatever the board did with the block
      // write; what reached the sample sink tells whether it was accepted.
      const std::uint64_t accepted = rc == kExitOk ? session.Board().SampleBytesDelivered() - before : 0;
      if (rc == kExitOk && Succeeded(entry) && accepted < size) {
        entry.result["bytes"] = size;
        entry.result["accepted"] = accepted;
        entry.error = "the board did not accept the block write: it received " + std::to_string(accepted) +
                      " of " + std::to_string(size) + " bytes";
        return kExitFailure;
      }
      if (rc == kExitOk && Succeeded(entry)) {
        entry.result["bytes"] = size;
        entry.result["sinkBytes"] = session.Board().SampleBytesDelivered();
        entry.lines.push_back("wrote " + std::to_string(size) + " bytes; the converter has received " +
                              std::to_string(session.Board().SampleBytesDelivered()) + " in all");
      }
      return rc;
    };
    return true;
  });
}

void AddSel(CommandSet& set, CLI::App& app, const std::string& name, std::uint32_t code,
            std::int32_t (Dac::*call)(std::uint32_t) const, const std::string& bits) {
  CLI::App* sub = app.add_subcommand(name, "Set the select field in bits " + bits + " of DAC register 0x17 (" +
                                               host::CommandName(code) + ")");
  auto value = std::make_shared<std::string>();
  sub->add_option("VALUE", *value, host::FieldHelp(host::fields::kSelectField))
      ->required()
      ->check(FieldCheck(host::fields::kSelectField));
  sub->footer(Example({"dacout " + name + " 2"}));
  set.Add(sub, [name, code, call, value](Command* command, BuildError*) {
    const std::uint32_t word = Number(*value);
    command->text = name + " " + *value;
    command->action = [name, code, call, word](Session& session, Entry& entry) {
      const int rc = RunDac(session, entry, code, [call, word](const Dac& dac) { return (dac.*call)(word); });
      if (rc == kExitOk && Succeeded(entry)) entry.lines.push_back(name + " := " + Hex(word));
      return rc;
    };
    return true;
  });
}

void AddChip(CommandSet& set, CLI::App& app) {
  CLI::App* chip = app.add_subcommand("chip", "Program the converter chip through the chip port");
  chip->require_subcommand(1);
  chip->footer(Example({"dacout chip write 0 0x05 0x81", "dacout chip read 0 0x05"}));

  {
    CLI::App* sub = chip->add_subcommand("write", "Write one chip register (DACCMD_CHIP_WRITE)");
    auto v = std::make_shared<std::array<std::string, 3>>();
    using namespace host::fields;
    sub->add_option("SELECT", (*v)[0], host::FieldHelp(kSelect))->required()->check(FieldCheck(kSelect));
    sub->add_option("ADDRESS", (*v)[1], host::FieldHelp(kChipAddress))->required()->check(FieldCheck(kChipAddress));
    sub->add_option("DATA", (*v)[2], host::FieldHelp(kChipData))->required()->check(FieldCheck(kChipData));
    sub->footer(Example({"dacout chip write 0 0x05 0x81"}));
    set.Add(sub, [v](Command* command, BuildError*) {
      const ChipAccess access{Number((*v)[0]), Number((*v)[1]), Number((*v)[2])};
      command->text = "chip write";
      command->action = [access](Session& session, Entry& entry) {
        const int rc = RunDac(session, entry, DACCMD_CHIP_WRITE,
                              [&access](const Dac& dac) { return dac.ChipWrite(access); });
        if (rc == kExitOk && Succeeded(entry)) {
          entry.lines.push_back("chip[" + Hex(access.address) + "] := " + Hex(access.data));
        }
        return rc;
      };
      return true;
    });
  }
  {
    CLI::App* sub = chip->add_subcommand("read", "Read one chip register back (DACCMD_CHIP_READ)");
    auto v = std::make_shared<std::array<std::string, 2>>();
    using namespace host::fields;
    sub->add_option("SELECT", (*v)[0], host::FieldHelp(kSelect) + "; the driver reads with 2 for 3")
        ->required()
        ->check(FieldCheck(kSelect));
    sub->add_option("ADDRESS", (*v)[1], host::FieldHelp(kChipAddress))->required()->check(FieldCheck(kChipAddress));
    sub->footer(Example({"dacout chip read 0 0x05"}));
    set.Add(sub, [v](Command* command, BuildError*) {
      const ChipAccess request{Number((*v)[0]), Number((*v)[1]), 0};
      command->text = "chip read";
      command->action = [request](Session& session, Entry& entry) {
        ChipAccess access = request;
        const int rc = RunDac(session, entry, DACCMD_CHIP_READ,
                              [&access](const Dac& dac) { return dac.ChipRead(&access); });
        if (rc == kExitOk && Succeeded(entry)) {
          entry.result["address"] = request.address;
          entry.result["data"] = access.data;
          entry.lines.push_back("chip[" + Hex(request.address) + "]: " + Hex(access.data));
        }
        return rc;
      };
      return true;
    });
  }
  {
    CLI::App* sub = chip->add_subcommand(
        "bank", "Program one bank of six chip registers, 6b+2 .. 6b+7 (DACCMD_CHIP_SET_BANK)");
    struct Bank {
      std::string select, bank, word, upper6, bit1, bit0, last;
    };
    auto v = std::make_shared<Bank>();
    using namespace host::fields;
    sub->add_option("SELECT", v->select, host::FieldHelp(kSelect))->required()->check(FieldCheck(kSelect));
    sub->add_option("BANK", v->bank, host::FieldHelp(kBank))->required()->check(FieldCheck(kBank));
    sub->add_option("WORD", v->word, host::FieldHelp(kBankWord))->required()->check(FieldCheck(kBankWord));
    sub->add_option("--upper6", v->upper6, host::FieldHelp(kUpper6) + " (default 0)")->check(FieldCheck(kUpper6));
    sub->add_option("--bit1", v->bit1, host::FieldHelp(kBit1) + " (default 0)")->check(FieldCheck(kBit1));
    sub->add_option("--bit0", v->bit0, host::FieldHelp(kBit0) + " (default 0)")->check(FieldCheck(kBit0));
    sub->add_option("--last", v->last, host::FieldHelp(kLastByte) + " (default 0)")->check(FieldCheck(kLastByte));
    sub->footer(Example({"dacout chip bank 0 1 0x44332211 --upper6 5 --bit0 1 --last 0x66"}));
    set.Add(sub, [v](Command* command, BuildError*) {
      auto n = [](const std::string& text) { return text.empty() ? 0u : Number(text); };
      const ChipBank bank{n(v->select), n(v->bank), n(v->word), n(v->upper6), n(v->bit1), n(v->bit0), n(v->last)};
      command->text = "chip bank";
      command->action = [bank](Session& session, Entry& entry) {
        const int rc = RunDac(session, entry, DACCMD_CHIP_SET_BANK,
                              [&bank](const Dac& dac) { return dac.ChipSetBank(bank); });
        if (rc == kExitOk && Succeeded(entry)) {
          const std::uint32_t first = 6 * bank.bank + 2;
          entry.lines.push_back("chip bank " + std::to_string(bank.bank) + " (registers " +
                                Hex(first) + ".." + Hex(first + 5) + ") set");
        }
        return rc;
      };
      return true;
    });
  }
  {
    CLI::App* sub = chip->add_subcommand("control", "Program chip registers 0 and 1 (DACCMD_CHIP_SET_CONTROL)");
    struct Control {
      std::string select, r0bit5, r0field, r1bit7, r1bit6, r1bit3, r1bit2, r1field;
    };
    auto v = std::make_shared<Control>();
    using namespace host::fields;
    sub->add_option("SELECT", v->select, host::FieldHelp(kSelect))->required()->check(FieldCheck(kSelect));
    sub->add_option("--r0bit5", v->r0bit5, host::FieldHelp(kR0Bit5))->check(FieldCheck(kR0Bit5));
    sub->add_option("--r0field", v->r0field, host::FieldHelp(kR0Field) + " (default 1)")->check(FieldCheck(kR0Field));
    sub->add_option("--r1bit7", v->r1bit7, host::FieldHelp(kR1Bit7))->check(FieldCheck(kR1Bit7));
    sub->add_option("--r1bit6", v->r1bit6, host::FieldHelp(kR1Bit6))->check(FieldCheck(kR1Bit6));
    sub->add_option("--r1bit3", v->r1bit3, host::FieldHelp(kR1Bit3))->check(FieldCheck(kR1Bit3));
    sub->add_option("--r1bit2", v->r1bit2, host::FieldHelp(kR1Bit2))->check(FieldCheck(kR1Bit2));
    sub->add_option("--r1field", v->r1field, host::FieldHelp(kR1Field))->check(FieldCheck(kR1Field));
    sub->footer(Example({"dacout chip control 0 --r0field 12 --r1bit7 1 --r1field 2"}));
    set.Add(sub, [v](Command* command, BuildError*) {
      auto n = [](const std::string& text) { return text.empty() ? 0u : Number(text); };
      // Not given, r0field is 1: what the driver would send for 0 as well.
      const std::uint32_t r0field = v->r0field.empty() ? 1u : Number(v->r0field);
      const ChipControl control{n(v->select), n(v->r0bit5), r0field, n(v->r1bit7),
                                n(v->r1bit6), n(v->r1bit3), n(v->r1bit2), n(v->r1field)};
      command->text = "chip control";
      command->action = [control](Session& session, Entry& entry) {
        const int rc = RunDac(session, entry, DACCMD_CHIP_SET_CONTROL,
                              [&control](const Dac& dac) { return dac.ChipSetControl(control); });
        if (rc == kExitOk && Succeeded(entry)) entry.lines.push_back("chip control registers set");
        return rc;
      };
      return true;
    });
  }
}

}  // namespace

void AddDacCommands(CommandSet& set, CLI::App& app) {
  AddWordCommand(set, app,
                 {"lead", DACCMD_SET_LEAD, DACCMD_GET_LEAD, &Dac::SetLead, &Dac::GetLead,
                  "Read the lead bits (DACCMD_GET_LEAD), or set them (DACCMD_SET_LEAD)",
                  "bit 0: the DAC block leads, bit 1: the main block leads",
                  {"dacout lead", "dacout lead 1"}, &DescribeLead, &host::fields::kLeadBits},
                 false);
  AddWordCommand(set, app,
                 {"word16", DACCMD_SET_WORD16, DACCMD_GET_WORD16, &Dac::SetWord16, &Dac::GetWord16,
                  "Read the 16-bit word in DAC register 0x10 (DACCMD_GET_WORD16), or set it (DACCMD_SET_WORD16)",
                  "16 bits", {"dacout word16", "dacout word16 0x1234"}, &DescribeWord16, &host::fields::kWord16},
                 false);
  AddWordCommand(set, app,
                 {"switch", DACCMD_SET_SWITCH, DACCMD_GET_SWITCH, &Dac::SetSwitch, &Dac::GetSwitch,
                  "Read the switch in DAC register 0x13 (DACCMD_GET_SWITCH), or set it (DACCMD_SET_SWITCH)",
                  "on, off, or a number (0 is off)", {"dacout switch", "dacout switch on"}, &DescribeSwitch, nullptr},
                 true);
  AddLeadFields(set, app);
  AddSimple(set, app, "pulse", DACCMD_PULSE_BIT1, &Dac::PulseBit1,
            "Pulse bit 1 of DAC register 0 (DACCMD_PULSE_BIT1)", "pulsed bit 1");
  AddSimple(set, app, "start", DACCMD_START, &Dac::Start, "Set the run bit (DACCMD_START)", "started");
  AddSimple(set, app, "stop", DACCMD_STOP, &Dac::Stop, "Clear the run bits of both blocks (DACCMD_STOP)",
            "stopped");
  AddStatus(set, app);
  AddWrite(set, app);
  AddBlock(set, app);
  AddChip(set, app);
  AddSimple(set, app, "strobe", DACCMD_STROBE, &Dac::Strobe, "Pulse bit 8 of DAC register 0x17 (DACCMD_STROBE)",
            "strobed");
  AddSimple(set, app, "reset", DACCMD_RESET, &Dac::ResetBlock, "Pulse the DAC block's reset bit (DACCMD_RESET)",
            "reset");
  AddSel(set, app, "sel0", DACCMD_SET_SEL0, &Dac::SetSel0, "1..0");
  AddSel(set, app, "sel1", DACCMD_SET_SEL1, &Dac::SetSel1, "5..4");
  AddSimple(set, app, "pulse-wait", DACCMD_PULSE_WAIT, &Dac::PulseWait,
            "Pulse block 0 register 9 and wait until status bit 12 clears (DACCMD_PULSE_WAIT)",
            "pulse done, status bit 12 clear");
}

}  // namespace dacout
