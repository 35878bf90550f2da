#!/usr/bin/env bash
# Runs the panel's browser tests: node's test runner with puppeteer-core
# (installed from package-lock.json into NODE_DIR) driving the system's
# Chromium. Exits 77 (skipped, with the reason) when Node, Chromium or the
# npm packages are not to be had.
#   run-browser-tests.sh DACOUT NODE_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dacout=$1
node_dir=$2
chromium=${CHROMIUM:-/usr/bin/chromium}

skip() { echo "SKIPPED: $*"; exit 77; }

command -v node >/dev/null || skip "node is not installed"
major=$(node -p 'process.versions.node.split(".")[0]')
[ "$major" -ge 18 ] || skip "node $major is too old (puppeteer-core needs 18 or later)"
[ -x "$chromium" ] || skip "no Chromium at $chromium (install the chromium package)"
command -v npm >/dev/null || skip "npm is not installed"

mkdir -p "$node_dir"
if ! cmp -s "$here/package-lock.json" "$node_dir/package-lock.json" || [ ! -d "$node_dir/node_modules/puppeteer-core" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$node_dir/"
  # The browser is the system's: nothing is downloaded besides the packages.
  if ! (cd "$node_dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund >npm.log 2>&1); then
    cat "$node_dir/npm.log"
    rm -f "$node_dir/package-lock.json"
    skip "npm ci could not install puppeteer-core (see above)"
  fi
fi

export DACOUT=$dacout CHROMIUM=$chromium NODE_PATH=$node_dir/node_modules
exec node --test --test-concurrency=1 --test-reporter=tap "$here/server.test.js" "$here/panel.test.js"
