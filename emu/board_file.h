// emu/board_file.h - board descriptions: a text file that says how the
// emulated board is fitted.
//
// One setting per line, "key = value"; '#' starts a comment; blank lines
// are ignored. Keys (all optional; the defaults make the board that
// BoardConfig{} describes):
//
//   main-block   = 0          block carrying identifier 1, or "none"
//   dac-block    = 3          block carrying identifier 0x22, or "none"
//   fifo-depth   = 128        words, DAC block register 0x104
//   fifo-width   = 32         bits per word, DAC block register 0x105
//   pid          = 5          the pid the base module reports
//   busy-polls   = 2          status polls that see bit 12 after a pulse,
//                             or "forever"
//   sample-bound = 1048576    bytes the sample sink keeps
//   shared       = bench1     share the board under this name
//   register     = 3.0x120 7  preset indirect register (block.register value)
//   direct       = 3.0 0x10   preset direct register
//   chip         = 0x05 0x81  preset converter chip register
//   fault        = read 3 0x100 fail 0xC00E0005 [times N]
//   fault        = read any 0x100 answer 0x00030000 [times N]
//
// A fault names an operation (read, read-direct, write, write-block or
// any), a block (0..15 or any) and a register (a number or any). "fail R"
// answers R without carrying the request out; "answer W" carries it out and
// answers W, a success word that is not 0. "times N" limits the fault to
// the first N matching requests. `register`, `direct`, `chip` and `fault`
// may appear any number of times.
//
//   emu::BoardDescription description;
//   std::string error;
//   if (!emu::ParseBoardDescription(text, "board.txt", &description, &error))
//     ...;  // error: "board.txt:4: unknown key 'dac'"
#ifndef EMU_BOARD_FILE_H
#define EMU_BOARD_FILE_H

#include <string>
#include <vector>

#include "emu/board.h"

namespace emu {

struct RegisterPreset {
  enum class Space { Indirect, Direct, Chip };
  Space space = Space::Indirect;
  std::int32_t block = 0;
  std::uint32_t reg = 0;
  std::uint32_t value = 0;
};

struct BoardDescription {
  BoardConfig config;
  std::string sharedName;  // empty: a private board
  std::vector<RegisterPreset> presets;
  std::vector<Fault> faults;
};

// ParseBoardDescription: reads `text` into *description (which starts from
// its current contents, so defaults stay where the text says nothing).
// `origin` names the text in errors. Answers false with "origin:line: what"
// in *error at the first bad line; *description is then unchanged.
bool ParseBoardDescription(const std::string& text, const std::string& origin, BoardDescription* description,
                           std::string* error);
// ParseFault: one fault in the syntax above ("read 3 0x100 fail 0xC00E0005").
bool ParseFault(const std::string& text, Fault* fault, std::string* error);
// FormatFault: a fault in the same syntax.
std::string FormatFault(const Fault& fault);
// ApplyPresets: writes the presets into the board (back door).
void ApplyPresets(Board& board, const std::vector<RegisterPreset>& presets);

}  // namespace emu

#endif  // EMU_BOARD_FILE_H
