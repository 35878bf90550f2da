#!/usr/bin/env bash
# Installs the Debian packages the Linux build, its tests, the fuzzers and
# the benchmarks need. Packages already present cost nothing; run as root.
# The 32-bit and Windows suites install their own toolchains
# (scripts/suite-linux32.sh, scripts/suite-windows.sh).
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev googletest
          libbenchmark-dev libcli11-dev nlohmann-json3-dev python3
          libedit-dev libsndfile1-dev libcpp-httplib-dev help2man pkg-config
          dpkg-dev file zip unzip valgrind bash-completion clang-tools
          python3-dev pybind11-dev python3-numpy python3-pytest python3-matplotlib)

# shellcheck source=lib/ensure-packages.sh
source "$(dirname "$0")/lib/ensure-packages.sh"
rc=0
ensure_packages "${packages[@]}" || rc=$?
case $rc in
  0) echo "install-deps: all packages present" ;;
  1) echo "install-deps: $ENSURE_PACKAGES_REASON; run this script as root (sudo $0)" >&2; exit 1 ;;
  *) echo "install-deps: $ENSURE_PACKAGES_REASON" >&2; exit 1 ;;
esac
