#!/usr/bin/env bash
# Instructions per command under callgrind, for the driver and both
# baselines (bench/command_setup.h), from the release build (preset bench).
#   scripts/count-instructions.sh [CASE...]     default: every case
# Each figure is (instructions of 2N commands - instructions of N) / N, so
# that whatever the collection brackets once cancels out. Instruction counts
# do not depend on the machine's load, unlike times. MDACOUT_JOBS bounds the
# build's parallel jobs.
set -euo pipefail
# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"

command -v valgrind >/dev/null || { echo "count-instructions: valgrind not found" >&2; exit 1; }
# shellcheck disable=SC2086
cmake --preset bench ${BENCH_CONFIGURE_ARGS:-} >/dev/null
cmake --build --preset bench -j "$jobs" --target mdacout_count >/dev/null
bin=build/bench/bin/mdacout_count
[ -x "$bin" ] || { echo "count-instructions: $bin was not built (valgrind/callgrind.h missing?)" >&2; exit 1; }

cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(GetStatus Start SetLeadMain CapsAfterFirstUse)
n=2000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# collected CASE SIDE COUNT: the instructions callgrind collected.
collected() {
  local out=$work/$1.$2.$3
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" \
    "$bin" "$1" "$2" "$3" >/dev/null 2>"$out.log" ||
    { cat "$out.log" >&2; echo "count-instructions: $1 $2 failed" >&2; exit 1; }
  awk '/^(summary|totals):/ { print $2; exit }' "$out"
}

echo "machine: $(uname -srm), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "command: $0 ${cases[*]}   ($(valgrind --version), N = $n)"
printf '%-20s %10s %10s %10s %12s %12s\n' case driver plain robust 'drv/plain' 'drv/robust'
for c in "${cases[@]}"; do
  declare -A per=()
  for side in driver plain robust; do
    one=$(collected "$c" "$side" $n)
    two=$(collected "$c" "$side" $((2 * n)))
    per[$side]=$(( (two - one) / n ))
  done
  printf '%-20s %10d %10d %10d %12s %12s\n' "$c" "${per[driver]}" "${per[plain]}" "${per[robust]}" \
    "$(awk -v a="${per[driver]}" -v b="${per[plain]}" 'BEGIN { printf "%.2f", a / b }')" \
    "$(awk -v a="${per[driver]}" -v b="${per[robust]}" 'BEGIN { printf "%.2f", a / b }')"
  unset per
done
