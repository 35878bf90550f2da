#!/usr/bin/env bash
# Builds the driver and the host tool and runs a short demonstration of the
# driver on the emulated carrier board: identity, availability, a few
# commands, and the board's register trace. MDACOUT_JOBS bounds the build's
# parallel jobs.
set -euo pipefail
# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
exec build/default/bin/dacout demo "$@"
