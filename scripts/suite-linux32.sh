#!/usr/bin/env bash
# The 32-bit Linux suite: the whole build with -m32 (preset linux32, with
# GoogleTest compiled from Debian's sources and without benchmarks), so that
# the header's static_asserts check the 32-bit record layouts, and every test;
# the 32-bit dacout must have line editing and WAV files.
#
# Installs what it lacks (as root, through apt); a toolchain that cannot be
# installed makes the suite "skipped", never "passed".
# Ends with one line "SUITE linux32: passed|FAILED|skipped (<reason>)" and
# exits 0, 1 or 77 accordingly.
#
# Environment: MDACOUT_LINUX32_BUILD (build folder, default build/linux32),
# MDACOUT_JOBS (parallel jobs, default nproc).
set -uo pipefail
suite=linux32
# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"
build=$(absolute_build MDACOUT_LINUX32_BUILD build/linux32)

# The i386 builds of libedit, libsndfile and cpp-httplib (through Debian's
# multiarch), so that the 32-bit dacout has line editing, WAV files and the
# panel as the 64-bit one.
ensure_packages --i386 cmake ninja-build googletest g++-multilib libedit-dev:i386 libsndfile1-dev:i386 \
  libcpp-httplib-dev:i386 ||
  skipped "$ENSURE_PACKAGES_REASON"
[ -f /usr/src/googletest/CMakeLists.txt ] || skipped "GoogleTest sources not found"
# The compiler must really make and run a 32-bit program.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'int main(void) { return sizeof(void*) == 4 ? 0 : 1; }\n' > "$probe/p.c"
gcc -m32 -o "$probe/p" "$probe/p.c" >/dev/null 2>&1 && "$probe/p" ||
  skipped "gcc -m32 cannot build and run a 32-bit program"

configure_log=$probe/configure.log
cmake --preset linux32 -B "$build" -DMDACOUT_OTHER_PEER="$source_dir/build/default/bin/service_peer" \
  -DMDACOUT_OTHER_DACOUT="$source_dir/build/default/bin/dacout" \
  >"$configure_log" 2>&1 || failed "configure failed:"$'\n'"$(cat "$configure_log")"
# The Python extension is not built for i686: say so, with the reason.
python_line=$(sed -n 's/^-- Python extension: //p' "$configure_log")
echo "linux32: Python extension ${python_line:-not mentioned by configure}"
cmake --build "$build" -j "$jobs" || failed "build failed"
features=$("$build/bin/dacout" --version 2>/dev/null | grep '^features:')
for feature in "line editing" "WAV files" "browser panel"; do
  case $features in *"$feature"*) ;; *) failed "the 32-bit dacout lacks $feature ($features)" ;; esac
done
# The cross-bitness tests run a 64-bit service_peer (tests/processes) and a
# 64-bit dacout on one shared board (tests/tools) beside the 32-bit ones:
# build them too, or say why they are skipped.
if ! { cmake --preset default >/dev/null &&
       cmake --build --preset default -j "$jobs" --target service_peer dacout; }; then
  echo "linux32: cross-bitness tests skipped (the 64-bit service_peer and dacout do not build)"
fi
for program in service_peer dacout; do
  [ -x "$source_dir/build/default/bin/$program" ] ||
    echo "linux32: cross-bitness tests of $program skipped (no 64-bit $program in build/default/bin)"
done
timeout 1200 ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error --timeout 120 ||
  failed "tests failed"
passed
