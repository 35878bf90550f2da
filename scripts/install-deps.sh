#!/usr/bin/env bash
# Installs the Debian packages the Linux build, its tests, the fuzzers and
# the benchmarks need. Packages already present cost nothing; run as root.
# The 32-bit and Windows suites install their own toolchains
# (scripts/suite-linux32.sh, scripts/suite-windows.sh).
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev googletest
          libbenchmark-dev libcli11-dev nlohmann-json3-dev python3
          libedit-dev libsndfile1-dev libcpp-httplib-dev help2man pkg-config
          dpkg-dev file zip unzip valgrind bash-completion)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}; run this script as root (sudo $0)" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
