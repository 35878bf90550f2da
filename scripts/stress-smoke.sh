#!/usr/bin/env bash
# Stress runs with faults.
#   scripts/stress-smoke.sh [SECONDS]   (default 10)
#
# 1. Worker processes issue commands to one service on one shared emulated
#    board while a supervisor kills them with SIGKILL, often while they hold
#    the service. The main run ends by killing every worker (the shared
#    state must then be created fresh by the next set-up); a short second
#    run ends by stopping them (nothing of it may then be left in /dev/shm).
# 2. The named mutex alone, for SECONDS: 64-bit workers and, when the
#    32-bit build (build/linux32, scripts/suite-linux32.sh) is there, 32-bit
#    workers mixed in, with threads, recursion, threads that end holding,
#    forked children, random SIGKILLs and the lock's kill points.
# Prints the counts of each run and exits non-zero on any violation.
# MDACOUT_JOBS bounds the build's parallel jobs.
set -euo pipefail
# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"
seconds=${1:-10}

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target mdacout_stress mdacout_mutex_stress >/dev/null

stress=build/default/bin/mdacout_stress
status=0
echo "=== stress run, ${seconds} s, ending by SIGKILL"
"$stress" --seconds "$seconds" --finish kill || status=1
echo "=== stress run, 2 s, ending by a stop"
"$stress" --seconds 2 --finish exit || status=1

worker32=()
if [ -f build/linux32/build.ninja ] &&
   cmake --build build/linux32 -j "$jobs" --target mdacout_mutex_stress >/dev/null 2>&1 &&
   [ -x build/linux32/bin/mdacout_mutex_stress ]; then
  worker32=(--worker32 build/linux32/bin/mdacout_mutex_stress)
else
  echo "(no 32-bit build in build/linux32: the mutex stress runs 64-bit workers only)"
fi
echo "=== mutex stress run, ${seconds} s, with kill points"
build/default/bin/mdacout_mutex_stress --seconds "$seconds" "${worker32[@]}" || status=1
exit $status
