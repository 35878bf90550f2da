// emu/shared_board.h - one emulated board for several processes.
//
// Two applications on one real carrier see the same registers. A shared
// board puts the register state, the chip, the busy count and the sample
// sink (counts and kept bytes) into named shared memory, so that every
// process that opens the same name drives one board:
//
//   std::string error;
//   auto board = emu::SharedBoard::Open("bench1", config, &error);
//   if (!board) ...;                  // error says why, in one line
//   board->Created();                 // true in the process that made it
//
// Register access is serialised across processes by a lock every process
// sees (on POSIX the fixed-layout lock of the driver's named mutexes, in the
// board's header, so that 32- and 64-bit processes share one board; on
// Windows a named mutex), so each register request is atomic as on
// hardware. A process that dies holding it passes it on to the next.
// The board's configuration (blocks, FIFO geometry, pid, busy polls, sample
// bound) is fixed by the process that creates it; later processes adopt it.
// The faults and each process's own trace stay per process; beside them,
// the board keeps one bounded trace of every process's requests
// (SharedTrace, emu/shared_trace.h).
//
// Lifetime: on POSIX the board lives in /dev/shm as "mdacout_board_NAME"
// until Remove() (so that a later process finds the registers an earlier one
// left, like a board that stays powered); on Windows it lives while some
// process holds it.
// A process holds the board from Open until the board is destroyed, and on
// POSIX marks that with the holder lock that the driver's named objects use,
// so that `dacout objects` tells a board in use from one left over. At most
// 128 openings hold one board at a time on POSIX (the lock's process slots);
// one more is refused with a message that says so.
//
// The portable part is shared_board.cpp; each system's own is in posix/ or
// win32/ (the mapping, the lock, creation and removal).

#ifndef EMU_SHARED_BOARD_H
#define EMU_SHARED_BOARD_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "emu/board.h"
#include "emu/shared_trace.h"

namespace emu {

struct SharedRegion;

class SharedBoard : public Board {
 public:
  ~SharedBoard() override;

  // Open: opens the shared board `name`, creating it from `config` when it
  // does not exist yet. `name` is 1 to 64 characters of letters, digits, '_'
  // and '-'. Answers null with a one-line reason in *error on failure.
  static std::unique_ptr<SharedBoard> Open(const std::string& name, const BoardConfig& config,
                                           std::string* error);
  // Remove: removes the named board so that the next Open creates it
  // afresh. Answers false with a reason if there was none to remove, or a
  // live process still holds it (POSIX); on Windows a board goes with its
  // last holder and Remove answers true.
  static bool Remove(const std::string& name, std::string* error);
  // ValidName: whether `name` can name a shared board.
  static bool ValidName(const std::string& name);

  const std::string& Name() const { return name_; }
  // SharedTrace: the board's trace of every process from seq `from` on
  // (see SharedSince).
  std::vector<SharedTraceEntry> SharedTrace(std::uint64_t from, std::uint64_t* dropped) const;
  bool Created() const { return created_; }

 protected:
  void LockState() const override;
  void UnlockState() const override;
  std::uint8_t* SampleStore(std::size_t needed) override;
  const std::uint8_t* SampleStore() const override;
  void Share(const TraceEntry& entry) override;

 private:
  // The region is each system's own type; this deletes it where it is known.
  struct RegionDeleter {
    void operator()(SharedRegion* region) const;
  };
  using RegionPtr = std::unique_ptr<SharedRegion, RegionDeleter>;

  SharedBoard(const BoardConfig& config, RegionPtr region, BoardState* state, std::uint8_t* samples,
              SharedTraceRing* ring, const std::string& name, bool created);

  SharedTraceRing* Ring() const { return ring_; }

  RegionPtr region_;
  std::uint8_t* samples_;
  SharedTraceRing* ring_;
  std::string name_;
  bool created_;
};

}  // namespace emu

#endif  // EMU_SHARED_BOARD_H
