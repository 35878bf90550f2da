// emu/process_id.h - the id of the calling process, for what the emulated
// board records on behalf of several processes.
#ifndef EMU_PROCESS_ID_H
#define EMU_PROCESS_ID_H

#include <cstdint>

namespace emu {

std::uint32_t ProcessId();

}  // namespace emu

#endif  // EMU_PROCESS_ID_H
