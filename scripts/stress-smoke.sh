#!/usr/bin/env bash
# Stress run with faults: worker processes issue commands to one service on
# one shared emulated board while a supervisor kills them with SIGKILL,
# often while they hold the service.
#   scripts/stress-smoke.sh [SECONDS]   (default 10)
# The main run ends by killing every worker (the shared state must then be
# created fresh by the next set-up); a short second run ends by stopping
# them (nothing of it may then be left in /dev/shm). Prints the counts of
# each run and exits non-zero on any violation. MDACOUT_JOBS bounds the
# build's parallel jobs.
set -euo pipefail
# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"
seconds=${1:-10}

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target mdacout_stress >/dev/null

stress=build/default/bin/mdacout_stress
status=0
echo "=== stress run, ${seconds} s, ending by SIGKILL"
"$stress" --seconds "$seconds" --finish kill || status=1
echo "=== stress run, 2 s, ending by a stop"
"$stress" --seconds 2 --finish exit || status=1
exit $status
