#!/usr/bin/env bash
# The panel suite: `dacout panel` in a real browser, headless Chromium from
# the system's packages driven by puppeteer-core from npm (the version in
# tests/panel/package-lock.json; no browser is downloaded).
#
# Installs what it lacks (as root, through apt: chromium, nodejs, npm); what
# cannot be installed makes the suite "skipped" with the reason, never
# "passed". Ends with one line "SUITE panel: passed|FAILED|skipped (<reason>)"
# and exits 0, 1 or 77 accordingly.
#
# Environment: MDACOUT_JOBS (parallel jobs, default nproc).
set -uo pipefail
suite=panel
# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"

# --- browser and node --------------------------------------------------------
missing=()
[ -x /usr/bin/chromium ] || missing+=(chromium)
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || skipped "missing ${missing[*]} and not root to install them"
  echo "panel: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    apt-get update -qq || skipped "apt-get update failed"
    apt-get install -y -qq --no-install-recommends "${missing[@]}" || skipped "cannot install ${missing[*]}"
  fi
fi
[ -x /usr/bin/chromium ] || skipped "no /usr/bin/chromium after installing"
major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
[ "$major" -ge 18 ] || skipped "node $major is too old for puppeteer-core (18 or later)"

# --- build and run -------------------------------------------------------------
cmake --preset default >/dev/null || failed "configure failed"
cmake --build --preset default -j "$jobs" --target dacout || failed "build failed"
grep -q '^HTTPLIB_FOUND:INTERNAL=1' build/default/CMakeCache.txt 2>/dev/null ||
  skipped "this build has no panel (cpp-httplib not found)"
log=$(mktemp)
ctest --preset default -R '^panel_browser$' --output-on-failure 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
if grep -q 'SKIPPED: ' "$log"; then
  reason=$(grep -o 'SKIPPED: .*' "$log" | head -1 | cut -c10-)
  rm -f "$log"
  skipped "$reason"
fi
grep -q '100% tests passed, 0 tests failed out of 1' "$log"
found=$?
rm -f "$log"
[ "$rc" -eq 0 ] && [ "$found" -eq 0 ] || failed "the browser tests failed"
passed
