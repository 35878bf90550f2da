#!/usr/bin/env bash
# The Windows suite: the MinGW-w64 i686 cross build (preset mingw), the
# export and import tables of its DLLs, and every test program under Wine in
# a fresh Wine prefix inside the build tree.
#
# Installs what it lacks (as root, through apt); a toolchain that cannot be
# installed makes the suite "skipped", never "passed".
# Ends with one line "SUITE windows: passed|FAILED|skipped (<reason>)" and
# exits 0, 1 or 77 accordingly.
#
# Environment: MDACOUT_MINGW_BUILD (build folder, default build/mingw),
# MDACOUT_JOBS (parallel jobs, default nproc).
set -uo pipefail
suite=windows
# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"
build=$(absolute_build MDACOUT_MINGW_BUILD build/mingw)

# --- toolchain -------------------------------------------------------------
# wine32 is an i386 package: it needs the i386 architecture in dpkg.
ensure_packages --i386 cmake ninja-build googletest g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 ||
  skipped "$ENSURE_PACKAGES_REASON"
for tool in i686-w64-mingw32-g++-posix i686-w64-mingw32-objdump wine wineboot wineserver; do
  command -v "$tool" >/dev/null 2>&1 || skipped "$tool not found after installing"
done
[ -f /usr/src/googletest/CMakeLists.txt ] || skipped "GoogleTest sources not found"

# --- build -----------------------------------------------------------------
cmake --preset mingw -B "$build" >/dev/null || failed "configure failed"
cmake --build "$build" -j "$jobs" || failed "build failed"

# --- tables ----------------------------------------------------------------
check=$source_dir/tests/win32/check_dll_tables.cmake
objdump=i686-w64-mingw32-objdump
bin=$build/bin
cmake -DOBJDUMP=$objdump -DBINARY="$bin/mdacout.dll" -DIMPORTS=HWL.DLL \
  -DALLOWED_IMPORTS="$source_dir/tests/win32/mdacout_imports.txt" \
  "-DEXPORTS=SIDE_initData;SIDE_initAuto;SIDE_entry;SIDE_propDlg;SIDE_setPauseObserver" \
  -P "$check" || failed "mdacout.dll tables"
for binary in "$bin"/*.dll "$bin"/*.DLL "$bin"/*.exe; do
  [ -f "$binary" ] || continue
  cmake -DOBJDUMP=$objdump -DBINARY="$binary" -P "$check" >/dev/null ||
    failed "$(basename "$binary") needs a runtime DLL"
done

# --- tests under Wine ------------------------------------------------------
# The toolchain file runs test programs as `env WINEPREFIX=<build>/wineprefix
# WINEDEBUG=-all wine`, so the same prefix is made fresh here first.
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY
wineserver -k >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"
timeout 300 wineboot -i >/dev/null 2>&1 || failed "wineboot -i could not make the prefix"
# Let the prefix's own processes end first: a Wine process that stays (a
# persistent wine server's services) would hold the output pipes of the
# test programs open and stall ctest's test discovery.
wineserver -w >/dev/null 2>&1 || true
timeout 1200 ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error --timeout 120
rc=$?
wineserver -k >/dev/null 2>&1 || true
[ $rc -eq 0 ] || failed "tests failed under Wine"
passed
