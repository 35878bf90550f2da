// docs/generator/catalogue.h - every command of the driver with its argument
// block and the probes that show what the driver answers.
//
// A probe brings a fresh module to a stage, may set the board or the module
// up further, and sends the command once; its status is what the reference
// reports for that case. The first probe of a command is its example: its
// register trace is the command's register sequence.
#ifndef DOCS_GENERATOR_CATALOGUE_H
#define DOCS_GENERATOR_CATALOGUE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "layouts.h"
#include "rig.h"

namespace reference {

// Room for any argument block, zeroed, aligned for a pointer.
struct Block {
  alignas(8) unsigned char bytes[512] = {};
  void* Data() { return bytes; }
  std::uint32_t Word(std::size_t index) const;
};

struct Probe {
  std::string when;  // "as sent", "null argument block", ...
  Stage stage = Stage::Ready;
  std::function<void(Rig&)> setup;                // before the command, not traced
  std::function<std::int32_t(Rig&, Block&)> run;  // sends the command once
  bool passesBlock = true;                        // false: the command got a null argument block
};

struct CommandDoc {
  std::string name;
  std::uint32_t code = 0;
  bool service = false;         // a service command (through SIDE_CMD_SERVICE)
  std::string direction;        // "in", "out", "in/out", "not read"
  std::vector<Layout> layouts;  // the block, then any record it points to
  std::string example;          // what the example sends
  // Words of the block to show after the example ran (out blocks), 0: none.
  std::size_t resultWords = 0;
  std::vector<Probe> probes;  // the example first
  // Service commands: the status of the example under ACCESS_READONLY.
  bool probeReadOnly = false;
};

std::vector<CommandDoc> EntryCommands();
std::vector<CommandDoc> ServiceCommands();

}  // namespace reference

#endif  // DOCS_GENERATOR_CATALOGUE_H
