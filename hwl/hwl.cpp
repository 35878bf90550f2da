// The shell library: prints a driver's lines to a sink (standard error by
// default) and keeps the last recorded error and the counts.
#include "hwl_host.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Guards sink and sinkContext together, so a print never pairs one sink with another's context.
std::mutex sinkLock;
HWL_Sink sink = nullptr;
void* sinkContext = nullptr;
std::atomic<int32_t> lastError{0};
std::atomic<int32_t> errorCount{0};
std::atomic<int32_t> printCount{0};

void Emit(int32_t level, const char* source, const char* text) {
  const char* src = source != nullptr ? source : "";
  const char* msg = text != nullptr ? text : "";
  // Counted before delivery, so a sink that asks for the count finds its own line included.
  printCount.fetch_add(1);
  // Held through the delivery, so lines from several threads arrive one at a time. A sink must
  // therefore not print or call HWL_setSink itself, as this mutex is not recursive.
  std::lock_guard<std::mutex> guard(sinkLock);
  if (sink != nullptr) {
    sink(sinkContext, level, src, msg);
  } else {
    std::fprintf(stderr, "[HWL %d] %s: %s\n", static_cast<int>(level), src, msg);
  }
}

}  // namespace

extern "C" {

int32_t HWL_CALL HWLI_print(int32_t level, const char* source, const char* text) {
  Emit(level, source, text);
  return 0;
}

int32_t HWL_CALL HWLI_printf(int32_t level, const char* source, const char* format, va_list args) {
  char line[1024];
  if (format == nullptr) {
    line[0] = '\0';
  } else {
    std::vsnprintf(line, sizeof line, format, args);
  }
  Emit(level, source, line);
  return 0;
}

int32_t HWL_CALL HWLI_setError(void* errorRecord) {
  int32_t status = 0;
  if (errorRecord != nullptr) std::memcpy(&status, errorRecord, sizeof status);
  lastError.store(status);
  errorCount.fetch_add(1);
  return 0;
}

void HWL_CALL HWL_setSink(HWL_Sink newSink, void* context) {
  std::lock_guard<std::mutex> guard(sinkLock);
  sink = newSink;
  sinkContext = context;
}

int32_t HWL_CALL HWL_lastError(void) { return lastError.load(); }
int32_t HWL_CALL HWL_errorCount(void) { return errorCount.load(); }
int32_t HWL_CALL HWL_printCount(void) { return printCount.load(); }

void HWL_CALL HWL_reset(void) {
  lastError.store(0);
  errorCount.store(0);
  printCount.store(0);
}

}  // extern "C"
