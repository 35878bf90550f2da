#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every bin/*_fuzzer for a bounded time
# over a copy of its seed corpus (fuzz/corpus/<target>/, with the dictionary
# fuzz/<target>.dict if there is one). The shipped corpus is never changed.
#
# Usage: scripts/fuzz-smoke.sh [seconds]    (seconds per target, default 60)
# Environment: FUZZ_BUILD_DIR  build folder (default build/fuzz)
#              MDACOUT_JOBS   parallel jobs of the build (default nproc)
#
# Prints the executions of each target. Exit status: 0 when every target
# ran clean, 1 when the build failed or a target found a crash, a leak, a
# sanitizer report or a slow input (the input is kept in
# <build>/fuzz-artifacts/<target>/), 77 when clang or libFuzzer is missing.
set -uo pipefail
# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"

seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build/fuzz}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz-smoke: clang++ not found" >&2
  exit 77
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  echo "fuzz-smoke: clang++ cannot link libFuzzer (package libclang-rt-14-dev)" >&2
  exit 77
fi

if ! cmake --preset fuzz -B "$build" >"$probe/configure.log" 2>&1; then
  cat "$probe/configure.log" >&2
  echo "fuzz-smoke: configure failed" >&2
  exit 1
fi
if ! cmake --build "$build" --target fuzzers -j "$jobs"; then
  echo "fuzz-smoke: build failed" >&2
  exit 1
fi

shopt -s nullglob
targets=("$build"/bin/*_fuzzer)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz-smoke: no *_fuzzer target was built" >&2
  exit 1
fi

passed=0 failed=0
for exe in "${targets[@]}"; do
  name=$(basename "$exe")
  work="$probe/$name"
  artifacts="$build/fuzz-artifacts/$name"
  mkdir -p "$work/corpus" "$artifacts"
  if [ -d "fuzz/corpus/$name" ]; then
    cp -R "fuzz/corpus/$name/." "$work/corpus/"
  else
    echo "fuzz-smoke: $name has no seed corpus in fuzz/corpus/$name" >&2
  fi
  seeds=$(find "$work/corpus" -type f | wc -l)
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$artifacts/")
  [ -f "fuzz/$name.dict" ] && options+=(-dict="fuzz/$name.dict")

  "$exe" "${options[@]}" "$work/corpus" >"$work/log" 2>&1
  rc=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$work/log" | tail -n 1)
  corpus=$(find "$work/corpus" -type f | wc -l)
  if [ $rc -eq 0 ]; then
    echo "fuzz $name: ${executions:-?} executions in ${seconds} s, clean (corpus $seeds -> $corpus inputs)"
    passed=$((passed + 1))
  else
    # libFuzzer answers 77 for a finding by default; any non-zero is a failure here.
    cp "$work/log" "$artifacts/log.txt"
    echo "fuzz $name: FAILED (exit $rc) after ${executions:-?} executions; log and input in $artifacts/"
    grep -E 'ERROR|SUMMARY|violated|runtime error|Test unit written' "$work/log" | head -n 20
    failed=$((failed + 1))
  fi
done

echo "fuzz: $passed passed, $failed failed"
[ $failed -eq 0 ]
