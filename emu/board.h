// emu/board.h - a carrier board in software: the base module for hosts.
//
// The board has 16 register blocks, each with 0x400 indirect and 16 direct
// 32-bit registers; indirect register 0x100 of a block holds its identifier.
// It answers the driver's register requests through BaseEntry, exactly as a
// carrier's driver does, and records every request in a trace:
//
//   emu::Board board;                       // the default board
//   SIDE_entry(module, nullptr, SIDE_CMD_ATTACH, &attach);   // attach.baseObject
//       = board.BaseObject(), attach.baseEntry = emu::Board::BaseEntry
//   ... board.Trace() lists each request, pause and marker in order.
//
// Behaviour beyond plain register storage:
//   - the DAC block's chip port: a write of D.0x202 is a command word for
//     the converter chip (bits 15..8 address, 7..0 data); an address with
//     bit 7 set is a read, whose answer appears in bits 15..8 of D.0x201;
//   - a write of block 0 register 9 with bit 0 set starts a busy period:
//     the next `busyPolls` direct reads of D.0 see bit 12 set, later ones
//     see it clear (kBusyForever keeps it set);
//   - a block write of D.1 delivers samples to the sample sink, which
//     counts every write and byte and keeps the bytes up to `sampleBound`,
//     and logs where each run of writes began (SinkRun); block writes of
//     other registers are answered and dropped.
//
// Everything else (the run and lead bits, D.0 direct as the status
// register, the chip port's select register D.11) is plain register state.
// The emulated board carries one converter chip of 256 byte-wide registers,
// which answers every select value.
//
// Faults: a request that matches a Fault gets the fault's result; with
// `perform` the request is carried out as well (a successful read answered
// with a non-zero success word). Requests outside the 16 blocks or the
// register spaces answer kErrRange, unknown operations kErrOperation.
#ifndef EMU_BOARD_H
#define EMU_BOARD_H

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "mdacout/side.h"

namespace emu {

inline constexpr std::int32_t kErrRange = static_cast<std::int32_t>(0xC00E0001u);
inline constexpr std::int32_t kErrOperation = static_cast<std::int32_t>(0xC00E0002u);
inline constexpr std::uint32_t kIndirectCount = 0x400;
inline constexpr std::uint32_t kDirectCount = 16;
inline constexpr std::uint32_t kChipRegisters = 256;
inline constexpr std::uint32_t kBusyForever = 0xFFFFFFFFu;

// The registers the board gives a meaning beyond storage. The public header
// names the identifier and FIFO registers (REG_BLOCK_ID, REG_FIFO_DEPTH,
// REG_FIFO_WIDTH); these are the rest. The driver spells the same registers
// with constants of its own on purpose: were they shared, a wrong value
// would be wrong on both sides and no test against the board could see it.
//
// DAC block, indirect: the chip port's command word and its read-back.
inline constexpr std::uint32_t kChipCommandReg = 0x202;
inline constexpr std::uint32_t kChipReadBackReg = 0x201;
// Block 0, indirect register 9: a write with bit 0 set starts a busy period.
inline constexpr std::int32_t kPulseBlock = 0;
inline constexpr std::uint32_t kPulseReg = 9;
inline constexpr std::uint32_t kPulseStartBit = 1u << 0;
// DAC block, direct register 0: the status word; bit 12 is the busy bit.
inline constexpr std::uint32_t kStatusReg = 0;
inline constexpr std::uint32_t kStatusBusyBit = 1u << 12;
// DAC block, direct register 1: its block writes feed the sample sink.
inline constexpr std::uint32_t kSampleReg = 1;

// BoardConfig: what a board description sets. -1 for a block: not fitted.
struct BoardConfig {
  std::int32_t mainBlock = 0;
  std::int32_t dacBlock = 3;
  std::uint32_t fifoWidthBits = 32;      // D.0x105
  std::uint32_t fifoDepth = 128;         // D.0x104
  std::uint32_t pid = 5;                 // the base module's own pid
  std::uint32_t busyPolls = 2;           // status polls that see bit 12 after a pulse
  std::uint32_t sampleBound = 1u << 20;  // bytes the sample sink keeps
};

// Fault: makes matching requests answer `result`. `op`, `block`, `reg` of
// -1 match anything; `remaining` -1 applies for ever, else that many times.
struct Fault {
  std::int32_t op = -1;
  std::int32_t block = -1;
  std::int64_t reg = -1;
  std::int32_t result = 0;
  bool perform = false;
  std::int32_t remaining = -1;
};

struct TraceEntry {
  enum class Kind { Request, Pause, Marker };
  Kind kind = Kind::Request;
  std::uint32_t op = 0;
  std::int32_t block = 0;
  std::uint32_t reg = 0;
  std::uint32_t value = 0;  // written value, or the value a read answered
  std::uint32_t size = 0;   // block write: size passed on
  std::int32_t result = 0;
  std::uint32_t milliseconds = 0;  // pause
  std::string text;                // marker
  // note: what the request meant to the board ("chip[0x05] := 0x81",
  // "sink: 512 bytes", "fault"), empty when it was plain register access.
  std::string note;
  // repeat: how many identical requests came in a row (a status poll on a
  // board that stays busy); they are kept as this one entry.
  std::uint64_t repeat = 1;
};

// SinkRun: writes of the sample sink that one process made in a row, each
// of `chunk` bytes but the last: one play of a sample file, or one write.
// `offset` counts the bytes the sink received before the run.
struct SinkRun {
  std::uint64_t offset;
  std::uint64_t bytes;
  std::uint32_t writes;
  std::uint32_t chunk;
  std::uint32_t pid;
  std::uint32_t reserved;
};
// The runs the sink logs, the newest replacing the oldest.
inline constexpr std::size_t kSinkRunLog = 1024;

// The register state of the board. Plain data, so that it can live in
// memory shared by several processes, and one layout on every target (the
// 64-bit fields on 8-byte offsets, which i686 would not align by itself),
// so that 32- and 64-bit processes share one board.
struct BoardState {
  std::uint32_t indirect[REG_BLOCK_COUNT][kIndirectCount];
  std::uint32_t direct[REG_BLOCK_COUNT][kDirectCount];
  std::uint8_t chip[kChipRegisters];
  std::uint64_t sampleBytesDelivered;  // every byte the block writes of D.1 delivered
  std::uint64_t sampleBytesKept;       // bytes held by the sample store
  std::uint32_t sampleWrites;          // number of block writes of D.1
  std::uint32_t busyRemaining;
  std::uint64_t sinkRuns;           // runs begun since the sink was cleared
  SinkRun sinkRunLog[kSinkRunLog];  // run n at n % kSinkRunLog
};
static_assert(sizeof(SinkRun) == 32, "one layout of a sink run on every target");
static_assert(offsetof(BoardState, sampleBytesDelivered) == 66816 &&
                  offsetof(BoardState, sampleBytesKept) == 66824 &&
                  offsetof(BoardState, sampleWrites) == 66832 &&
                  offsetof(BoardState, busyRemaining) == 66836 && offsetof(BoardState, sinkRuns) == 66840 &&
                  offsetof(BoardState, sinkRunLog) == 66848 && sizeof(BoardState) == 66848 + 32 * kSinkRunLog,
              "one layout of the board state on every target");

class Board {
 public:
  explicit Board(const BoardConfig& config = BoardConfig{});
  virtual ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // The base module's object and callback to hand over at attach.
  void* BaseObject() { return &base_; }
  static std::int32_t BaseEntry(void* baseObject, std::uint32_t zero, std::uint32_t op, RegRequest* request);
  // A pause observer for SIDE_setPauseObserver: records pauses in the trace.
  static void PauseObserver(void* board, std::uint32_t milliseconds);

  const BoardConfig& Config() const { return config_; }
  // Reset: every register to 0, then identifiers and FIFO geometry as the
  // configuration says; the trace, faults and samples are cleared.
  void Reset();

  // Back door: register access that is not traced and bypasses faults.
  std::uint32_t Indirect(std::int32_t block, std::uint32_t reg) const;
  void SetIndirect(std::int32_t block, std::uint32_t reg, std::uint32_t value);
  std::uint32_t Direct(std::int32_t block, std::uint32_t reg) const;
  void SetDirect(std::int32_t block, std::uint32_t reg, std::uint32_t value);
  std::uint8_t Chip(std::uint32_t address) const;
  void SetChip(std::uint32_t address, std::uint8_t value);
  void SetBusyPolls(std::uint32_t polls);
  // BusyRemaining: the status polls that will still see bit 12 set.
  std::uint32_t BusyRemaining() const;
  void SetPid(std::uint32_t pid);

  void AddFault(const Fault& fault);
  void ClearFaults();
  // Faults: the faults in force (with what is left of their counts).
  std::vector<Fault> Faults() const;

  // Trace: the requests, pauses and markers since the last ClearTrace.
  // When more than the limit came, the oldest were dropped, and a marker
  // at the front says how many.
  std::vector<TraceEntry> Trace() const;
  void ClearTrace();
  // Whether the trace is kept at all (it is by default); a host that prints
  // nothing of it turns it off, so that no memory goes to it.
  void KeepTrace(bool keep);
  // The most entries kept (at least 1; no bound unless one is set), the
  // oldest dropped first.
  void SetTraceLimit(std::size_t entries);
  // Whether identical requests in a row are kept as one entry with a count
  // (off by default, so that tests see every request on its own).
  void CollapseRepeats(bool collapse);
  void Mark(const std::string& text);
  // Requests only, without pauses and markers.
  std::vector<TraceEntry> Requests() const;

  // Samples the block writes of D.1 delivered (at most sampleBound bytes
  // kept; on a shared board, those of every process).
  std::vector<std::uint8_t> Samples() const;
  std::uint64_t SampleBytesKept() const;
  std::uint64_t SampleBytesDelivered() const;
  // SampleBytesDeliveredHere: what the block writes of this process
  // delivered (on a shared board the total above counts every process's).
  std::uint64_t SampleBytesDeliveredHere() const { return deliveredHere_.load(); }
  std::uint32_t SampleWrites() const;
  // StartSinkRun: the next sample write of this process begins a run of
  // its own (a new play), even when it could continue the last one.
  void StartSinkRun();
  // SinkRuns: the runs still in the log, oldest first; *begun counts every
  // run since the sink was cleared.
  std::vector<SinkRun> SinkRuns(std::uint64_t* begun) const;
  // ClearSamples: empties the sample sink (bytes, counts and runs).
  void ClearSamples();

  // Handle serves one request as BaseEntry does.
  std::int32_t Handle(std::uint32_t op, RegRequest* request);

 protected:
  // The state lives in storage the board chooses (private by default).
  explicit Board(const BoardConfig& config, BoardState* state);
  BoardState& State() { return *state_; }
  const BoardState& State() const { return *state_; }
  // Serialise access to the register state and the sample store; a shared
  // board overrides them with a lock every process sees.
  virtual void LockState() const { stateLock_.lock(); }
  virtual void UnlockState() const { stateLock_.unlock(); }
  // Holds the state's lock (LockState/UnlockState) while it lives.
  class StateGuard {
   public:
    explicit StateGuard(const Board& board) : board_(board) { board_.LockState(); }
    ~StateGuard() { board_.UnlockState(); }
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;

   private:
    const Board& board_;
  };
  // SampleStore: room for at least `needed` kept sample bytes (needed never
  // exceeds sampleBound), called with the state locked. A shared board
  // keeps them beside its state so that every process sees them.
  virtual std::uint8_t* SampleStore(std::size_t needed);
  virtual const std::uint8_t* SampleStore() const;
  // ResetState: what Reset does to the register state, with the state locked.
  void ResetState();
  // AdoptConfig: take over the configuration of a board that already
  // exists (a shared board opened by a later process).
  void AdoptConfig(const BoardConfig& config);
  // Share: every trace entry this process records, whether or not it keeps
  // a trace of its own; a shared board puts it where every process sees it.
  virtual void Share(const TraceEntry&) {}

 private:
  struct BaseObjectWithBoard {
    SideBaseObject head;
    Board* board;
  };

  std::int32_t Perform(std::uint32_t op, RegRequest* request, std::string* note);
  // LogSinkWrite: the sink's run log for a write of `size` bytes, with the
  // state locked, before the write is counted.
  void LogSinkWrite(std::uint32_t size);
  void Record(const TraceEntry& entry);

  BoardConfig config_;
  BaseObjectWithBoard base_{};
  BoardState* state_;
  bool ownsState_;
  mutable std::mutex stateLock_;
  std::atomic<std::uint64_t> deliveredHere_{0};
  // This process's own records: the trace and the faults in force, each
  // with its own lock; neither lock is held together with the state's.
  mutable std::mutex traceLock_;
  std::deque<TraceEntry> trace_;
  bool keepTrace_ = true;
  bool collapseRepeats_ = false;
  std::size_t traceLimit_ = SIZE_MAX;
  std::uint64_t traceDropped_ = 0;
  mutable std::mutex faultLock_;
  std::vector<Fault> faults_;
  std::vector<std::uint8_t> samples_;  // the private board's sample store
  bool newSinkRun_ = true;             // this process's next sample write begins a run
};

// The register operations by the names the trace shows and board files use.
struct NamedOperation {
  std::uint32_t op;
  const char* name;
};
inline constexpr NamedOperation kNamedOperations[] = {
    {REG_READ_INDIRECT, "read"},
    {REG_READ_DIRECT, "read-direct"},
    {REG_WRITE_INDIRECT, "write"},
    {REG_WRITE_BLOCK, "write-block"},
};

// The name of `op` in kNamedOperations, or "op<N>" for another value.
std::string OperationName(std::uint32_t op);
// Stores in *op the operation named `name` in kNamedOperations; false, and
// *op untouched, for any other name.
bool OperationFromName(const std::string& name, std::uint32_t* op);
// FormatEntry: one readable line for a trace entry.
std::string FormatEntry(const TraceEntry& entry);
// FormatEntryWithNote: FormatEntry, then " ×N" for N identical requests
// in a row and "  ; note" when the entry has a note:
//   "  read-direct block  3 reg 0x000 value 0x00001000 -> 0x00000000 ×120,000  ; busy"
std::string FormatEntryWithNote(const TraceEntry& entry);

}  // namespace emu

#endif  // EMU_BOARD_H
