#!/usr/bin/env bash
# Builds and runs every test suite of the project and says which ran:
#   linux64   the whole suite, x86-64                       (preset default)
#   sanitize  the whole suite under AddressSanitizer and
#             UndefinedBehaviorSanitizer                     (preset asan)
#   tsan      the concurrency tests under ThreadSanitizer    (preset tsan)
#   linux32   the whole suite built with -m32                (scripts/suite-linux32.sh)
#   windows   the Windows build (MinGW-w64 i686) under Wine  (scripts/suite-windows.sh)
#   fuzz      every libFuzzer target for a bounded time      (scripts/fuzz-smoke.sh)
#   stress    processes killed while they hold the service   (scripts/stress-smoke.sh)
#   bench     the benchmarks build and run once, briefly; their figures are
#             not judged here (scripts/bench.sh and bench/RESULTS.md)
#   install   the installed tree, the Debian packages and the Windows ZIP,
#             used as a base module's author would  (scripts/suite-install.sh)
#   panel     dacout's test panel in headless Chromium (scripts/suite-panel.sh)
#
# Usage: scripts/test-all.sh [suite...]   (default: all of them)
# A suite whose toolchain cannot be installed is reported as skipped, never
# as passed. Exits non-zero if any suite failed. MDACOUT_JOBS bounds the
# parallel jobs of every build and test run (default nproc), the suites'
# scripts included.
set -uo pipefail
# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"
all=(linux64 sanitize tsan linux32 windows fuzz stress bench install panel)
suites=("$@")
[ ${#suites[@]} -eq 0 ] && suites=("${all[@]}")

ctest_suite() {  # preset [ctest args...]
  local preset=$1; shift
  cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" -j "$jobs" &&
    ctest --preset "$preset" -j "$jobs" "$@"
}

run_suite() {
  case "$1" in
    linux64) ctest_suite default ;;
    sanitize) ctest_suite asan ;;
    tsan) ctest_suite tsan -L concurrency ;;
    linux32) scripts/suite-linux32.sh ;;
    windows) scripts/suite-windows.sh ;;
    fuzz) scripts/fuzz-smoke.sh "${FUZZ_SECONDS:-60}" ;;
    stress) scripts/stress-smoke.sh "${STRESS_SECONDS:-10}" ;;
    bench) scripts/bench.sh --benchmark_min_time=0.01 \
             --benchmark_filter='GetStatus|Start|SetLead|Caps|Create' >/dev/null ;;
    install) scripts/suite-install.sh ;;
    panel) scripts/suite-panel.sh ;;
    *) echo "unknown suite $1" >&2; return 2 ;;
  esac
}

passed=0 failed=0 skipped=0
summary=()
for suite in "${suites[@]}"; do
  echo "=== suite $suite"
  run_suite "$suite"
  rc=$?
  case $rc in
    0) summary+=("SUITE $suite: passed"); passed=$((passed+1)) ;;
    77) summary+=("SUITE $suite: skipped (toolchain not available)"); skipped=$((skipped+1)) ;;
    *) summary+=("SUITE $suite: FAILED (exit $rc)"); failed=$((failed+1)) ;;
  esac
done

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "suites: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
