#!/usr/bin/env bash
# Builds the benchmarks (preset bench, a release build) and runs them.
#   scripts/bench.sh [benchmark options...]
# e.g. scripts/bench.sh --benchmark_filter=Contention
# The machine, the command and every figure go to the terminal; the figures
# also go to build/bench/bench-results.json. Extra configure options can be
# given in BENCH_CONFIGURE_ARGS; MDACOUT_JOBS bounds the build's parallel jobs.
set -euo pipefail
# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"

# shellcheck disable=SC2086
cmake --preset bench ${BENCH_CONFIGURE_ARGS:-} >/dev/null
cmake --build --preset bench -j "$jobs" --target mdacout_bench

echo "machine: $(uname -srm), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "command: build/bench/bin/mdacout_bench $*"
exec build/bench/bin/mdacout_bench --benchmark_out=build/bench/bench-results.json \
  --benchmark_out_format=json "$@"
