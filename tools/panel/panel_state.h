// tools/panel/panel_state.h - what the panel shows of the emulated board,
// read through the board's back door (never through the driver, so that
// looking adds nothing to the trace): the DAC block's and main block's
// registers decoded field by field, the converter chip's register file, the
// busy counter and the sample sink.
#ifndef TOOLS_PANEL_PANEL_STATE_H
#define TOOLS_PANEL_PANEL_STATE_H

#include "emu/board.h"
#include "tools/report.h"

namespace dacout::panel {

// BlocksJson: {dac: {block, registers: [...]}, main: {...}, block0: {...}},
// each register {name, value, fields: [{name, bits, value}]}.
Json BlocksJson(const emu::Board& board);
// ChipJson: the chip's 256 registers as numbers.
Json ChipJson(const emu::Board& board);
// SinkJson: writes, bytes delivered and kept, and the busy counter.
Json SinkJson(const emu::Board& board);
// SamplesJson: the kept samples as signed FIFO words, with the width and
// full scale of the words; `words` empty when the width cannot be decoded.
Json SamplesJson(const emu::Board& board);

}  // namespace dacout::panel

#endif  // TOOLS_PANEL_PANEL_STATE_H
