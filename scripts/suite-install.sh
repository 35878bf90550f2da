#!/usr/bin/env bash
# The installed-tree suite: what a base-module author gets, used as they
# would use it.
#
#   1. `cmake --install` of the x86-64 build into a staging prefix; the
#      installed examples/host-project finds it with find_package and builds
#      examples/minimal_host.c, which runs against the installed driver; the
#      same program built with `pkg-config --cflags mdacout` runs against the
#      driver that `pkg-config --variable=driver mdacout` names; a C++ program
#      (tests/install) loads it through mdacout::host; the installed dacout
#      answers `info`.
#   2. scripts/package.sh builds every package; each Debian package is
#      unpacked (dpkg -x) into a throwaway root, where `dacout info` runs, and
#      minimal_host builds from the unpacked -dev package with pkg-config and
#      runs; the Windows ZIP is unpacked, its binaries carry the version in
#      their version resource, and its `dacout.exe info` runs under Wine from
#      the unpacked folder.
#
# Installs what it lacks (as root, through apt); a toolchain that cannot be
# installed makes the suite "skipped", never "passed". Ends with one line
# "SUITE install: passed|FAILED|skipped (<reason>)" and exits 0, 1 or 77.
#
# Environment: MDACOUT_JOBS (parallel jobs, default nproc).
set -uo pipefail
suite=install
# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"
ensure_packages --i386 cmake ninja-build gcc pkg-config dpkg-dev binutils unzip wine wine32:i386 ||
  skipped "$ENSURE_PACKAGES_REASON"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# expect_ready WHAT OUTPUT: minimal_host's output shows a module that found
# its blocks (availability 1 with the DAC attribute word).
expect_ready() {
  grep -q '^caps: status 0x00000000 available 1 attribute 0x1415' <<<"$2" ||
    failed "$1: minimal_host did not find the board ready:"$'\n'"$2"
}

# expect_info WHAT OUTPUT: dacout info's output names the product.
expect_info() {
  grep -q 'product MEZDACOUT' <<<"$2" || failed "$1: dacout info printed:"$'\n'"$2"
}

# --- 1. cmake --install into a staging prefix --------------------------------
echo "=== install: cmake --install into a staging prefix"
cmake --preset default >/dev/null || failed "configure failed"
cmake --build --preset default -j "$jobs" >/dev/null || failed "build failed"
stage=$work/stage
cmake --install build/default --prefix "$stage" >/dev/null || failed "cmake --install failed"
examples=$stage/share/doc/mdacout/examples
[ -f "$examples/minimal_host.c" ] || failed "the examples were not installed"

cmake -S "$examples/host-project" -B "$work/host-project" -G Ninja -DCMAKE_PREFIX_PATH="$stage" >/dev/null ||
  failed "find_package(mdacout) from the staging prefix failed"
cmake --build "$work/host-project" >/dev/null || failed "minimal_host did not build against the installed package"
output=$("$work/host-project/minimal_host" 2>&1) || failed "minimal_host (find_package) failed:"$'\n'"$output"
expect_ready "find_package" "$output"
echo "find_package: $(grep '^caps:' <<<"$output")"

pcdir=$(dirname "$(find "$stage" -name mdacout.pc | head -n 1)")
[ -d "$pcdir" ] || failed "no mdacout.pc installed"
# shellcheck disable=SC2046
cc $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags mdacout) -o "$work/minimal_host_pc" \
  "$examples/minimal_host.c" -ldl || failed "minimal_host did not build with pkg-config"
driver=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=driver mdacout)
case $driver in "$stage"/*) ;; *) failed "pkg-config names the driver $driver, outside the staging prefix" ;; esac
output=$("$work/minimal_host_pc" "$driver" 2>&1) || failed "minimal_host (pkg-config) failed:"$'\n'"$output"
expect_ready "pkg-config" "$output"
echo "pkg-config: $(grep '^caps:' <<<"$output")"

cmake -S tests/install -B "$work/host-library" -G Ninja -DCMAKE_PREFIX_PATH="$stage" >/dev/null ||
  failed "find_package(mdacout) for the C++ host library failed"
cmake --build "$work/host-library" >/dev/null || failed "the C++ check did not build against mdacout::host"
output=$("$work/host-library/host_library_check" 2>&1) || failed "mdacout::host check failed:"$'\n'"$output"
echo "mdacout::host: $output"

output=$(cd "$work" && "$stage/bin/dacout" info 2>&1) || failed "the installed dacout info failed:"$'\n'"$output"
expect_info "installed dacout" "$output"

# --- 2. the packages ---------------------------------------------------------
echo "=== install: the packages"
scripts/package.sh amd64 i386 win32 >"$work/package.log" 2>&1
rc=$?
if [ $rc -eq 77 ]; then
  tail -n 3 "$work/package.log"
  skipped "a packaging toolchain is not available"
fi
[ $rc -eq 0 ] || { tail -n 30 "$work/package.log"; failed "scripts/package.sh failed"; }
grep '^package:' "$work/package.log"
packages=$source_dir/build/packages
version=$(sed -n 's/^#define MDACOUT_VERSION_STRING "\(.*\)"/\1/p' build/default/generated/mdacout/version.h)

for arch in amd64 i386; do
  root=$work/root-$arch
  for name in mdacout mdacout-dev; do
    deb=$packages/${name}_${version}_${arch}.deb
    [ -f "$deb" ] || failed "$deb was not built"
    dpkg -x "$deb" "$root" || failed "dpkg -x $deb failed"
  done
  output=$(cd "$work" && "$root/usr/bin/dacout" info 2>&1) || failed "$arch: dacout info from the package failed:"$'\n'"$output"
  expect_info "$arch package" "$output"
  echo "$arch .deb: dacout info runs from the unpacked package"
done

# The -dev package's pkg-config file finds the unpacked root from where it lies.
pcdir=$(dirname "$(find "$work/root-amd64" -name mdacout.pc | head -n 1)")
# shellcheck disable=SC2046
cc $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags mdacout) -o "$work/minimal_host_deb" \
  "$work/root-amd64/usr/share/doc/mdacout/examples/minimal_host.c" -ldl ||
  failed "minimal_host did not build from the unpacked -dev package"
output=$("$work/minimal_host_deb" "$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=driver mdacout)" 2>&1) ||
  failed "minimal_host against the unpacked package failed:"$'\n'"$output"
expect_ready "unpacked .deb" "$output"
echo "amd64 .deb: $(grep '^caps:' <<<"$output")"

zip=$packages/mdacout-${version}-win32.zip
[ -f "$zip" ] || failed "$zip was not built"
unzip -q "$zip" -d "$work/zip" || failed "unzip $zip failed"
folder=$work/zip/mdacout-${version}-win32
for file in mdacout.dll HWL.DLL dacout.exe include/mdacout/side.h README.md docs/commands.md; do
  [ -f "$folder/$file" ] || failed "the ZIP lacks $file"
done
# The version resource: Windows' file properties show the release.
for file in mdacout.dll HWL.DLL dacout.exe; do
  strings -el "$folder/$file" | grep -A1 -x FileVersion | grep -qx "$version" ||
    failed "$file carries no version resource with FileVersion $version"
done
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY
timeout 300 wineboot -i >/dev/null 2>&1 || failed "wineboot -i could not make a prefix"
wineserver -w >/dev/null 2>&1 || true
output=$(cd "$folder" && timeout 120 wine dacout.exe info 2>&1)
rc=$?
wineserver -k >/dev/null 2>&1 || true
[ $rc -eq 0 ] || failed "dacout.exe info under Wine failed ($rc):"$'\n'"$output"
expect_info "win32 ZIP" "$output"
echo "win32 .zip: dacout.exe info runs under Wine from the unpacked folder"
passed
