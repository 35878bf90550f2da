/*
 * Plays a carrier board in memory: register requests enter through BaseEntry, Handle applies a
 * matching fault around Perform, and Record appends the outcome to a bounded trace. Registers,
 * chip bytes, busy countdown and sample sink sit in one BoardState, either owned here or supplied
 * by a derived class, and are reached under StateGuard. The trace and the fault list have their
 * own mutexes, and each lock is released before code that takes another kind runs. Reset and the
 * accessors change or read the same state without going through the trace.
 */
#include "emu/board.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "emu/process_id.h"

namespace emu {
namespace {

// Guards the block index of the state arrays; it also rejects -1, the configuration's mark for a
// block that is not fitted.
bool InRange(std::int32_t block) { return block >= 0 && block < REG_BLOCK_COUNT; }

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// 120000 as "120,000".
std::string Grouped(std::uint64_t count) {
  std::string digits = std::to_string(count);
  // Commas go in from the right, so positions still to come keep their index: 1234567 becomes
  // 1234,567 and then 1,234,567, while 123 never enters the loop.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

Board::Board(const BoardConfig& config) : Board(config, nullptr) {}

// A null state means a private board, which is allocated and reset here. A supplied state is left
// exactly as it is, neither zeroed nor given identifiers, so a board that already exists keeps its
// registers; the derived class decides when to call ResetState.
Board::Board(const BoardConfig& config, BoardState* state)
    : config_(config), state_(state), ownsState_(state == nullptr) {
  if (ownsState_) {
    state_ = new BoardState;
    std::memset(state_, 0, sizeof *state_);
  }
  // BaseEntry receives only the address of base_, so this back pointer is how a request finds its
  // board.
  base_.board = this;
  std::snprintf(base_.head.name, sizeof base_.head.name, "EMUCARRIER");
  base_.head.pid = config_.pid;
  if (ownsState_) Reset();
}

Board::~Board() {
  if (ownsState_) delete state_;
}

// Zeroing covers registers, chip bytes, the busy countdown, sample counts and the run log at once.
// Identifiers must be written after it, and a block that is not fitted gets none. The caller holds
// the state lock, because this function takes none.
void Board::ResetState() {
  std::memset(state_, 0, sizeof *state_);
  if (InRange(config_.mainBlock)) state_->indirect[config_.mainBlock][REG_BLOCK_ID] = MAIN_BLOCK_ID;
  if (InRange(config_.dacBlock)) {
    state_->indirect[config_.dacBlock][REG_BLOCK_ID] = DAC_BLOCK_ID;
    state_->indirect[config_.dacBlock][REG_FIFO_WIDTH] = config_.fifoWidthBits;
    state_->indirect[config_.dacBlock][REG_FIFO_DEPTH] = config_.fifoDepth;
  }
}

void Board::Reset() {
  {
    StateGuard guard(*this);
    ResetState();
  }
  // The state guard has ended by now, which keeps its lock apart from these two; scoped_lock takes
  // the pair together without risk of deadlock.
  std::scoped_lock guard(traceLock_, faultLock_);
  trace_.clear();
  traceDropped_ = 0;
  faults_.clear();
}

void Board::AdoptConfig(const BoardConfig& config) {
  config_ = config;
  base_.head.pid = config_.pid;
}

// The store only grows, and growing may move it, so the pointer is good only while the caller
// keeps the state locked.
std::uint8_t* Board::SampleStore(std::size_t needed) {
  if (samples_.size() < needed) samples_.resize(needed);
  return samples_.data();
}

const std::uint8_t* Board::SampleStore() const { return samples_.data(); }

// baseObject must be the pointer BaseObject() gave out, since the cast relies on that layout. A
// null object or request answers kErrOperation and leaves no trace entry.
std::int32_t Board::BaseEntry(void* baseObject, std::uint32_t, std::uint32_t op, RegRequest* request) {
  if (baseObject == nullptr || request == nullptr) return kErrOperation;
  auto* object = static_cast<BaseObjectWithBoard*>(baseObject);
  return object->board->Handle(op, request);
}

void Board::PauseObserver(void* board, std::uint32_t milliseconds) {
  if (board == nullptr) return;
  TraceEntry entry;
  entry.kind = TraceEntry::Kind::Pause;
  entry.milliseconds = milliseconds;
  static_cast<Board*>(board)->Record(entry);
}

std::int32_t Board::Handle(std::uint32_t op, RegRequest* request) {
  TraceEntry entry;
  entry.op = op;
  entry.block = request->block;
  entry.reg = request->reg;
  entry.size = request->size;
  // A written value is noted before the request runs; a read's value is known only afterwards and
  // is filled in below.
  if (op == REG_WRITE_INDIRECT) entry.value = request->value;

  bool perform = true;
  std::int32_t faultResult = 0;
  bool faulted = false;
  {
    std::lock_guard<std::mutex> guard(faultLock_);
    // Faults are tried in the order they were added and the first match ends the search, so an
    // earlier broad fault hides a later narrow one. A count of 2 goes to 1, then 0, and is skipped
    // from then on; -1 is never decremented. The count is spent even if the request then fails by
    // itself.
    for (Fault& fault : faults_) {
      if (fault.remaining == 0) continue;
      if (fault.op != -1 && static_cast<std::uint32_t>(fault.op) != op) continue;
      if (fault.block != -1 && fault.block != request->block) continue;
      if (fault.reg != -1 && static_cast<std::uint32_t>(fault.reg) != request->reg) continue;
      if (fault.remaining > 0) --fault.remaining;
      faulted = true;
      faultResult = fault.result;
      perform = fault.perform;
      break;
    }
  }
  std::int32_t result = 0;
  if (perform) {
    result = Perform(op, request, &entry.note);
  } else {
    entry.note = "fault: not carried out";
  }
  if (faulted && perform) {
    // A request that was carried out and failed keeps its own error; the fault's result replaces
    // only a success.
    if (result == 0) {
      result = faultResult;
      entry.note += entry.note.empty() ? "fault" : " (fault)";
    }
  } else if (faulted) {
    result = faultResult;
  }
  // After a failed or suppressed read this is whatever the caller had left in the request, as
  // nothing has stored an answer.
  if (op == REG_READ_DIRECT || op == REG_READ_INDIRECT) entry.value = request->value;
  entry.result = result;
  Record(entry);
  return result;
}

// Range checks come before the lock and before any array access. A note is set where the request
// did more than plain storage, and Handle puts it in the trace.
std::int32_t Board::Perform(std::uint32_t op, RegRequest* request, std::string* note) {
  const std::int32_t block = request->block;
  const std::uint32_t reg = request->reg;
  if (!InRange(block)) return kErrRange;
  switch (op) {
    case REG_READ_DIRECT: {
      if (reg >= kDirectCount) return kErrRange;
      StateGuard guard(*this);
      std::uint32_t value = state_->direct[block][reg];
      // The busy bit is worked out for the answer and the stored register stays unchanged, so a
      // bit 12 put there by SetDirect is masked off when idle. With busyPolls 2, two reads see the
      // bit and the third sees it clear. kBusyForever is not counted down.
      if (block == config_.dacBlock && reg == kStatusReg) {
        if (state_->busyRemaining > 0) {
          value |= kStatusBusyBit;
          if (state_->busyRemaining != kBusyForever) --state_->busyRemaining;
          *note = "busy";
        } else {
          value &= ~kStatusBusyBit;
        }
      }
      request->value = value;
      return 0;
    }
    case REG_READ_INDIRECT: {
      if (reg >= kIndirectCount) return kErrRange;
      StateGuard guard(*this);
      request->value = state_->indirect[block][reg];
      return 0;
    }
    case REG_WRITE_INDIRECT: {
      if (reg >= kIndirectCount) return kErrRange;
      const std::uint32_t value = request->value;
      StateGuard guard(*this);
      state_->indirect[block][reg] = value;
      if (block == config_.dacBlock && reg == kChipCommandReg) {
        // The chip port: bits 15..8 address (bit 7 of it asks for a read),
        // bits 7..0 the data byte.
        const std::uint32_t address = (value >> 8) & 0xFFu;
        // For example, 0x0581 stores 0x81 in chip register 0x05, and 0x8500 then reads that
        // register and leaves 0x8100 in the read-back register. Because bit 7 selects reading, the
        // port reaches only registers 0x00 to 0x7F; the upper half is open to Chip and SetChip
        // alone.
        if ((address & 0x80u) != 0) {
          const std::uint8_t byte = state_->chip[address & 0x7Fu];
          state_->indirect[block][kChipReadBackReg] = static_cast<std::uint32_t>(byte) << 8;
          *note = "chip[" + Hex(address & 0x7Fu, 2) + "] -> " + Hex(byte, 2);
        } else {
          state_->chip[address] = static_cast<std::uint8_t>(value & 0xFFu);
          *note = "chip[" + Hex(address, 2) + "] := " + Hex(value & 0xFFu, 2);
        }
      }
      // Each pulse restarts the countdown at the configured number instead of adding to what is
      // left; with busyPolls 0 the next poll already sees the bit clear.
      if (block == kPulseBlock && reg == kPulseReg && (value & kPulseStartBit) != 0) {
        state_->busyRemaining = config_.busyPolls;
        *note = config_.busyPolls == kBusyForever
                    ? std::string("pulse: busy for ever")
                    : "pulse: busy for " + std::to_string(config_.busyPolls) + " polls";
      }
      return 0;
    }
    case REG_WRITE_BLOCK: {
      if (reg >= kDirectCount) return kErrRange;
      if (block != config_.dacBlock || reg != kSampleReg) {
        *note = "dropped";
        return 0;
      }
      std::size_t take = 0;
      std::uint64_t total = 0;
      {
        StateGuard guard(*this);
        // This must precede the counting below, because the log takes sampleBytesDelivered as the
        // offset where this write starts.
        LogSinkWrite(request->size);
        state_->sampleWrites += 1;
        state_->sampleBytesDelivered += request->size;
        deliveredHere_ += request->size;
        // A write without a buffer still counts as delivered, but no bytes are kept for it.
        if (request->buffer != nullptr) {
          const std::uint64_t kept = state_->sampleBytesKept;
          // Testing kept against the bound first prevents the unsigned subtraction from wrapping.
          // With a bound of 1048576 and 1048000 bytes kept, a write of 1024 has room for 576, so
          // 576 are stored while all 1024 count as delivered.
          const std::uint64_t room = kept < config_.sampleBound ? config_.sampleBound - kept : 0;
          take = static_cast<std::size_t>(std::min<std::uint64_t>(request->size, room));
          if (take > 0) {
            std::uint8_t* store = SampleStore(static_cast<std::size_t>(kept) + take);
            std::memcpy(store + kept, request->buffer, take);
            state_->sampleBytesKept += take;
          }
        }
        total = state_->sampleBytesDelivered;
      }
      *note = "sink: " + std::to_string(request->size) + " bytes, " + std::to_string(total) + " in all";
      if (take < request->size) *note += ", " + std::to_string(take) + " kept";
      return 0;
    }
    default: return kErrOperation;
  }
}

namespace {

// Value, result and note must match too, so a run of busy polls ends at the first poll that
// answers differently. The repeat count is left out of the comparison.
bool SameRequest(const TraceEntry& a, const TraceEntry& b) {
  return a.kind == TraceEntry::Kind::Request && b.kind == TraceEntry::Kind::Request && a.op == b.op &&
         a.block == b.block && a.reg == b.reg && a.value == b.value && a.size == b.size &&
         a.result == b.result && a.note == b.note;
}

}  // namespace

void Board::LogSinkWrite(std::uint32_t size) {
  const std::uint32_t pid = ProcessId();
  BoardState& state = *state_;
  if (state.sinkRuns > 0 && !newSinkRun_) {
    // A write continues the last run when this process made it and every
    // write of it so far had the run's chunk size, this one no larger.
    SinkRun& last = state.sinkRunLog[(state.sinkRuns - 1) % kSinkRunLog];
    // The chunk test for zero protects the modulo. Writes of 512, 512 and 100 form one run of 1124
    // bytes; as 1124 is no multiple of 512, the next write starts another. The offset test
    // requires the run to end exactly where the sink now stands.
    if (last.pid == pid && last.chunk != 0 && size <= last.chunk && last.bytes % last.chunk == 0 &&
        last.offset + last.bytes == state.sampleBytesDelivered) {
      last.bytes += size;
      last.writes += 1;
      return;
    }
  }
  newSinkRun_ = false;
  // The run number modulo the log size picks the slot, so once the log is full the oldest run is
  // overwritten.
  state.sinkRunLog[state.sinkRuns % kSinkRunLog] = SinkRun{state.sampleBytesDelivered, size, 1, size, pid, 0};
  state.sinkRuns += 1;
}

void Board::StartSinkRun() {
  StateGuard guard(*this);
  newSinkRun_ = true;
}

std::vector<SinkRun> Board::SinkRuns(std::uint64_t* begun) const {
  StateGuard guard(*this);
  const std::uint64_t runs = state_->sinkRuns;
  *begun = runs;
  // After 1030 runs the log of 1024 holds numbers 6 to 1029; walking by run number and not by slot
  // gives them oldest first across the wrap.
  const std::uint64_t first = runs > kSinkRunLog ? runs - kSinkRunLog : 0;
  std::vector<SinkRun> list;
  list.reserve(static_cast<std::size_t>(runs - first));
  for (std::uint64_t n = first; n < runs; ++n) list.push_back(state_->sinkRunLog[n % kSinkRunLog]);
  return list;
}

// Registers, chip and busy countdown stay as they are. The store keeps its memory, but with a kept
// count of 0 the next samples overwrite it from the start.
void Board::ClearSamples() {
  StateGuard guard(*this);
  state_->sampleBytesDelivered = 0;
  state_->sampleWrites = 0;
  state_->sampleBytesKept = 0;
  state_->sinkRuns = 0;
  newSinkRun_ = true;
}

void Board::Record(const TraceEntry& entry) {
  // Sharing happens before the trace lock and before the keepTrace_ test, so Share sees each entry
  // singly, even those that are then collapsed or not kept here.
  Share(entry);
  std::lock_guard<std::mutex> guard(traceLock_);
  if (!keepTrace_) return;
  // Only the newest entry is compared, so a pause or marker in between breaks a row of repeats.
  if (collapseRepeats_ && !trace_.empty() && SameRequest(trace_.back(), entry)) {
    trace_.back().repeat += entry.repeat;
    return;
  }
  trace_.push_back(entry);
  while (trace_.size() > traceLimit_) {
    trace_.pop_front();
    ++traceDropped_;
  }
}

void Board::KeepTrace(bool keep) {
  std::lock_guard<std::mutex> guard(traceLock_);
  keepTrace_ = keep;
  if (!keep) {
    trace_.clear();
    traceDropped_ = 0;
  }
}

void Board::CollapseRepeats(bool collapse) {
  std::lock_guard<std::mutex> guard(traceLock_);
  collapseRepeats_ = collapse;
}

void Board::SetTraceLimit(std::size_t entries) {
  std::lock_guard<std::mutex> guard(traceLock_);
  // A limit of 0 becomes 1, and a trace already longer is cut at once, with the loss added to the
  // dropped count.
  traceLimit_ = entries == 0 ? 1 : entries;
  while (trace_.size() > traceLimit_) {
    trace_.pop_front();
    ++traceDropped_;
  }
}

std::uint32_t Board::Indirect(std::int32_t block, std::uint32_t reg) const {
  if (!InRange(block) || reg >= kIndirectCount) return 0;
  StateGuard guard(*this);
  return state_->indirect[block][reg];
}

// Plain storage only: writing the chip command or pulse register this way starts no chip access
// and no busy period. An index out of range is ignored, and the matching read answers 0.
void Board::SetIndirect(std::int32_t block, std::uint32_t reg, std::uint32_t value) {
  if (!InRange(block) || reg >= kIndirectCount) return;
  StateGuard guard(*this);
  state_->indirect[block][reg] = value;
}

std::uint32_t Board::Direct(std::int32_t block, std::uint32_t reg) const {
  if (!InRange(block) || reg >= kDirectCount) return 0;
  StateGuard guard(*this);
  return state_->direct[block][reg];
}

void Board::SetDirect(std::int32_t block, std::uint32_t reg, std::uint32_t value) {
  if (!InRange(block) || reg >= kDirectCount) return;
  StateGuard guard(*this);
  state_->direct[block][reg] = value;
}

std::uint8_t Board::Chip(std::uint32_t address) const {
  StateGuard guard(*this);
  // The address wraps within the 256 registers, so 0x105 means 0x05.
  return state_->chip[address & 0xFFu];
}

void Board::SetChip(std::uint32_t address, std::uint8_t value) {
  StateGuard guard(*this);
  state_->chip[address & 0xFFu] = value;
}

// Takes effect at the next pulse; a countdown already running keeps its number.
void Board::SetBusyPolls(std::uint32_t polls) { config_.busyPolls = polls; }

std::uint32_t Board::BusyRemaining() const {
  StateGuard guard(*this);
  return state_->busyRemaining;
}

void Board::SetPid(std::uint32_t pid) {
  config_.pid = pid;
  base_.head.pid = pid;
}

void Board::AddFault(const Fault& fault) {
  std::lock_guard<std::mutex> guard(faultLock_);
  faults_.push_back(fault);
}

void Board::ClearFaults() {
  std::lock_guard<std::mutex> guard(faultLock_);
  faults_.clear();
}

std::vector<Fault> Board::Faults() const {
  std::lock_guard<std::mutex> guard(faultLock_);
  // A fault whose count has run out is still listed, with remaining 0, until ClearFaults or Reset.
  return faults_;
}

std::vector<TraceEntry> Board::Trace() const {
  std::lock_guard<std::mutex> guard(traceLock_);
  std::vector<TraceEntry> trace;
  trace.reserve(trace_.size() + 1);
  // The marker is made for this copy alone; it is never stored, so it takes no place under the
  // limit.
  if (traceDropped_ > 0) {
    TraceEntry note;
    note.kind = TraceEntry::Kind::Marker;
    note.text = std::to_string(traceDropped_) + " earlier trace entries dropped (the trace keeps the last " +
                std::to_string(traceLimit_) + ")";
    trace.push_back(note);
  }
  trace.insert(trace.end(), trace_.begin(), trace_.end());
  return trace;
}

std::vector<TraceEntry> Board::Requests() const {
  std::lock_guard<std::mutex> guard(traceLock_);
  std::vector<TraceEntry> requests;
  for (const TraceEntry& entry : trace_) {
    if (entry.kind == TraceEntry::Kind::Request) requests.push_back(entry);
  }
  return requests;
}

void Board::ClearTrace() {
  std::lock_guard<std::mutex> guard(traceLock_);
  trace_.clear();
  traceDropped_ = 0;
}

void Board::Mark(const std::string& text) {
  TraceEntry entry;
  entry.kind = TraceEntry::Kind::Marker;
  entry.text = text;
  Record(entry);
}

std::vector<std::uint8_t> Board::Samples() const {
  StateGuard guard(*this);
  const auto kept = static_cast<std::size_t>(state_->sampleBytesKept);
  const std::uint8_t* store = SampleStore();
  std::vector<std::uint8_t> samples;
  // The store can be null on a board that has kept no samples yet, and the result is then empty.
  if (store != nullptr) samples.assign(store, store + kept);
  return samples;
}

std::uint64_t Board::SampleBytesKept() const {
  StateGuard guard(*this);
  return state_->sampleBytesKept;
}

std::uint64_t Board::SampleBytesDelivered() const {
  StateGuard guard(*this);
  return state_->sampleBytesDelivered;
}

std::uint32_t Board::SampleWrites() const {
  StateGuard guard(*this);
  return state_->sampleWrites;
}

std::string OperationName(std::uint32_t op) {
  for (const NamedOperation& named : kNamedOperations) {
    if (named.op == op) return named.name;
  }
  return "op" + std::to_string(op);
}

bool OperationFromName(const std::string& name, std::uint32_t* op) {
  for (const NamedOperation& named : kNamedOperations) {
    if (name == named.name) {
      *op = named.op;
      return true;
    }
  }
  return false;
}

std::string FormatEntry(const TraceEntry& entry) {
  char line[160];
  switch (entry.kind) {
    case TraceEntry::Kind::Pause:
      std::snprintf(line, sizeof line, "  pause %u ms", entry.milliseconds);
      return line;
    // Marker text may have any length, so it is returned directly and does not pass through the
    // fixed line buffer.
    case TraceEntry::Kind::Marker: return "# " + entry.text;
    case TraceEntry::Kind::Request: break;
  }
  // A block write shows its size, since its data lies in a buffer and the entry's value stays 0.
  if (entry.op == REG_WRITE_BLOCK) {
    std::snprintf(line, sizeof line, "  %-11s block %2d reg 0x%03X size %u -> 0x%08X",
                  OperationName(entry.op).c_str(), entry.block, entry.reg, entry.size,
                  static_cast<unsigned>(entry.result));
  } else {
    std::snprintf(line, sizeof line, "  %-11s block %2d reg 0x%03X value 0x%08X -> 0x%08X",
                  OperationName(entry.op).c_str(), entry.block, entry.reg, entry.value,
                  static_cast<unsigned>(entry.result));
  }
  return line;
}

std::string FormatEntryWithNote(const TraceEntry& entry) {
  std::string line = FormatEntry(entry);
  // Only entries merged by CollapseRepeats have a count above 1, so a single request prints
  // without one.
  if (entry.kind == TraceEntry::Kind::Request && entry.repeat > 1) line += " \u00D7" + Grouped(entry.repeat);
  if (entry.kind == TraceEntry::Kind::Request && !entry.note.empty()) line += "  ; " + entry.note;
  return line;
}

}  // namespace emu
