#!/usr/bin/env bash
# Builds the driver and the host tool and runs a short demonstration of the
# driver on the emulated carrier board: identity, availability, a few
# commands, and the board's register trace.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
exec build/default/bin/dacout demo "$@"
