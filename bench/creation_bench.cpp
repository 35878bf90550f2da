// Creation: SIDE_initData with 10,000 initialisation records, beside the
// same creation with none, in alternating turns. Every setting is looked up
// by a walk over the records, so the records are unknown keys with the
// known ones last: each lookup walks all of them.
//   per_record_ns  (time with 10,000 records - time with none) / 10,000
//   module_bytes   heap the module holds while it lives (bytes allocated
//                  through operator new by the creation and not yet freed)
//   empty_bytes    the same for a module created without records
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "heap_count.h"

namespace bench {
namespace {

constexpr int kRecords = 10000;

std::vector<InitRecord> ManyRecords() {
  static const char* const kKnown[][2] = {{"mez", "1"},         {"ver", "2"},          {"pid", "0x1234"},
                                          {"daccnt", "2"},      {"bits", "16"},        {"encoding", "1"},
                                          {"minrate", "1000"},  {"maxrate", "500000"}, {"dacfifosize", "0"},
                                          {"dlgtype", "dacdlg"}};
  constexpr int kKnownCount = sizeof kKnown / sizeof kKnown[0];
  std::vector<InitRecord> records;
  records.reserve(kRecords);
  char key[32];
  for (int i = 0; i < kRecords - kKnownCount; ++i) {
    std::snprintf(key, sizeof key, "option%05d", i);
    records.push_back(host::MakeRecord(key, "0x10"));
  }
  for (const auto& known : kKnown) records.push_back(host::MakeRecord(known[0], known[1]));
  return records;
}

std::int32_t InitData(const std::vector<InitRecord>& records, void** module) {
  return Driver().initData(module, nullptr, records.empty() ? nullptr : records.data(),
                           static_cast<std::int32_t>(records.size()));
}

// Create: the time of one creation and destruction.
double Create(const std::vector<InitRecord>& records, bool* ok) {
  void* module = nullptr;
  const std::int64_t start = NowNs();
  const std::int32_t type = InitData(records, &module);
  Driver().entry(module, nullptr, SIDE_CMD_DESTROY, nullptr);
  const std::int64_t end = NowNs();
  *ok = *ok && type > 0 && module != nullptr;
  return static_cast<double>(end - start);
}

// Held: the heap a module created from `records` holds while it lives.
double Held(const std::vector<InitRecord>& records) {
  void* module = nullptr;
  const std::int64_t before = HeapBytesInUse();
  InitData(records, &module);
  const std::int64_t held = HeapBytesInUse() - before;
  Driver().entry(module, nullptr, SIDE_CMD_DESTROY, nullptr);
  return static_cast<double>(held);
}

void BM_CreateFromRecords(benchmark::State& state) {
  const std::vector<InitRecord> records = ManyRecords();
  const std::vector<InitRecord> none;
  std::vector<double> full, empty;
  bool ok = true;
  for (auto _ : state) {
    full.push_back(Create(records, &ok));
    empty.push_back(Create(none, &ok));
  }
  if (!ok) {
    state.SkipWithError("a creation failed");
    return;
  }
  const double fullNs = Median(full);
  const double emptyNs = Median(empty);
  state.counters["create_us"] = fullNs / 1000.0;
  state.counters["empty_us"] = emptyNs / 1000.0;
  state.counters["per_record_ns"] = (fullNs - emptyNs) / kRecords;
  state.counters["module_bytes"] = Held(records);
  state.counters["empty_bytes"] = Held(none);
}

BENCHMARK(BM_CreateFromRecords)->Iterations(200)->Repetitions(3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bench
