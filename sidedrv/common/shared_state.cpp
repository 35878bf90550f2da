// CService::InitShared: the named mutex and the named shared block that
// every process using the same service of the same submodule shares.
//
// Shared block (L + 36 bytes, little-endian, unaligned):
//   0      L   the service record, copied by the process that created the block
//   L      36  nine tail words, each 0xFFFFFFFF
//
// The creator fills the block while it holds the service mutex: it takes the
// mutex before it creates the mapping and releases it after the tail is
// written. Commands run under the same mutex, so no command in any process
// ever sees a block that is not yet filled.
#include <cstdio>
#include <cstring>

#include "common/module.h"
#include "common/report.h"
#include "common/service.h"
#include "mdacout_internal/little_endian.h"

namespace sidedrv {
namespace {

constexpr std::size_t kObjectNameSize = 260;
constexpr std::uint32_t kTailWords = SHARED_TAIL_SIZE / 4;
constexpr char kReportSource[] = "MEZINI";

void FormatObjectName(char (&out)[kObjectNameSize], const char* format, const char* service,
                      std::uint32_t pid) {
  // The pid is printed as a signed decimal number, as the object names of
  // every copy of the driver have it.
  std::snprintf(out, sizeof out, format, service, static_cast<int>(static_cast<std::int32_t>(pid)));
}

// ReportObjectFailure: "<InitShared> cannot allocate the storage of
// fm_DAC0_5: No space left on device (ENOSPC)", through the shell, and
// recorded on the module.
void ReportObjectFailure(CModule* module, const char* objectName, const platform::KernelFailure& failure) {
  char reason[160];
  platform::DescribeKernelFailure(failure, reason, sizeof reason);
  char text[kObjectNameSize + 256];
  std::snprintf(text, sizeof text, "<InitShared> cannot %s %s%s%s",
                failure.step != nullptr ? failure.step : "create", objectName, reason[0] != '\0' ? ": " : "",
                reason);
  ReportStatus(module, ERR_SERVICE_LOCKED_OUT, kReportSource, text);
}

}  // namespace

void CService::InitShared(const void* record, std::uint32_t length) {
  char objectName[kObjectNameSize];
  sharedSetUp = true;
  if (mutex == nullptr) {
    FormatObjectName(objectName, "mutex_%s_%d", name, module->Pid());
    platform::KernelFailure failure;
    mutex = platform::CreateNamedMutex(objectName, &failure);
    if (mutex == nullptr) ReportObjectFailure(module, objectName, failure);
  }
  if (sharedBlock != nullptr) return;
  // Without the mutex no command runs (Dispatch), and the block is not set
  // up either: the next call tries both again.
  if (mutex == nullptr) return;
  const platform::ScopedMutexHold hold(mutex);
  if (!hold.Held()) return;

  FormatObjectName(objectName, "fm_%s_%d", name, module->Pid());
  const std::uint32_t blockSize = length + SHARED_TAIL_SIZE;
  if (mapping != nullptr) {
    // An earlier call made the mapping but could not map it: start over, so
    // that this call learns afresh whether the block is its own to fill.
    platform::CloseKernelHandle(mapping);
    mapping = nullptr;
  }
  const platform::MappingResult created = platform::CreateNamedMapping(objectName, blockSize);
  mapping = created.handle;
  const bool preExisting = created.alreadyExisted;
  platform::KernelFailure failure = created.failure;
  if (mapping != nullptr) sharedBlock = platform::MapWholeView(mapping, &failure);
  if (sharedBlock == nullptr) {
    ReportObjectFailure(module, objectName, failure);
    return;
  }
  if (preExisting) return;
  if (record != nullptr && length > 0) std::memcpy(sharedBlock, record, length);
  std::uint8_t* tail = static_cast<std::uint8_t*>(sharedBlock) + length;
  for (std::uint32_t i = 0; i < kTailWords; ++i) WriteU32LE(tail + 4 * i, 0xFFFFFFFFu);
}

}  // namespace sidedrv
