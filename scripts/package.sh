#!/usr/bin/env bash
# Builds the release artefacts into build/packages/:
#
#   amd64  the Debian packages of the x86-64 build:
#            libmdacout1_<v>_amd64.deb     the driver libmdacout.so.1
#            libhwl1_<v>_amd64.deb         the shell library libhwl.so.1
#            libmdacout-dev_<v>_amd64.deb  headers, link names, the host
#                                          library, CMake and pkg-config
#                                          files, examples
#            mdacout-tools_<v>_amd64.deb   dacout, its manual page and
#                                          completion, the documents
#            and a -dbgsym package beside each, with the debug symbols
#   i386   the same for i386, built on this x86-64 machine with the
#          linux32 preset's toolchain; the libraries install beside the
#          amd64 ones (Multi-Arch: same)
#   win32  mdacout-<version>-win32.zip (the mingw preset, packed by CPack)
#
# <v> is the Debian version, debian/changelog's (1.0.0-1): the Debian
# packages are made by dpkg-buildpackage with debhelper from debian/, in a
# copy of the sources in build/package-<name>/ (dpkg-buildpackage writes
# its packages beside the source folder). The Python binding's package is
# one more paragraph of debian/control and is built with the others.
#
# Usage: scripts/package.sh [amd64|i386|win32]...   (default: all three)
# Installs what it lacks (as root, through apt). Exit status: 0 when every
# artefact asked for was built, 1 when a build failed, 2 for a wrong
# argument, 77 when a toolchain could not be installed (the reason is
# printed).
#
# Environment: MDACOUT_JOBS (parallel jobs, default nproc);
# MDACOUT_MAINTAINER, the Maintainer of the Debian packages, e.g. "Jane Doe
# <jane@example.com>" (default debian/control's, an address at the reserved
# domain mdacout.invalid, for whoever publishes the packages to replace).
set -uo pipefail
# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"
out=$source_dir/build/packages
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(amd64 i386 win32)

fail() { echo "package: $*" >&2; exit 1; }
unavailable() { echo "package: $*" >&2; exit 77; }

# toolchain NAME: the Debian packages the artefact's build needs.
toolchain() {
  local base=(cmake ninja-build g++ libcli11-dev nlohmann-json3-dev help2man)
  local debian=(build-essential dpkg-dev debhelper file)
  case $1 in
    amd64)
      ensure_packages "${base[@]}" "${debian[@]}" libedit-dev:amd64 libsndfile1-dev:amd64 libcpp-httplib-dev
      ;;
    i386)
      ensure_packages --i386 "${base[@]}" "${debian[@]}" g++-multilib binutils-i686-linux-gnu \
        libedit-dev:i386 libsndfile1-dev:i386 libstdc++6:i386 libgcc-s1:i386
      ;;
    win32) ensure_packages "${base[@]}" g++-mingw-w64-i686 binutils-mingw-w64-i686 ;;
  esac
}

# The project's version and the Debian one must name the same release.
project_version=$(sed -n 's/^project(mdacout VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$project_version" ] || fail "cannot read the project's version from CMakeLists.txt"

# debian NAME [dpkg-buildpackage options...]: builds the Debian packages of
# one architecture from a copy of the sources.
debian() {
  local name=$1 dir=$source_dir/build/package-$1
  shift
  rm -rf "$dir"
  local copy=$dir/mdacout-$project_version
  mkdir -p "$copy"
  tar -C "$source_dir" --exclude=./build --exclude=./.git --exclude=./node_modules -cf - . |
    tar -C "$copy" -xf - || fail "$name: cannot copy the sources to $copy"
  local debian_version
  debian_version=$(cd "$copy" && dpkg-parsechangelog -S Version) || fail "$name: cannot read debian/changelog"
  [ "${debian_version%-*}" = "$project_version" ] ||
    fail "debian/changelog is at $debian_version, the project at $project_version: add a changelog entry"
  (cd "$copy" && dpkg-buildpackage -b -us -uc -j"$jobs" "$@") >"$dir/build.log" 2>&1 || {
    tail -n 40 "$dir/build.log" >&2
    fail "$name: dpkg-buildpackage failed (the whole log: $dir/build.log)"
  }
  mkdir -p "$out"
  local made=0 file
  for file in "$dir"/*.deb; do
    [ -f "$file" ] || continue
    cp "$file" "$out/"
    echo "package: $out/$(basename "$file")"
    made=$((made + 1))
  done
  [ $made -gt 0 ] || fail "$name: dpkg-buildpackage made no package"
}

# zip: the Windows ZIP, a release build packed by CPack.
zip() {
  local dir=$source_dir/build/package-win32
  cmake --preset mingw -B "$dir" -DCMAKE_BUILD_TYPE=Release -DMDACOUT_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr >/dev/null || fail "win32: configure failed"
  cmake --build "$dir" -j "$jobs" || fail "win32: build failed"
  rm -rf "$dir/packages"
  (cd "$dir" && cpack --config CPackConfig.cmake) || fail "win32: cpack failed"
  mkdir -p "$out"
  local file made=0
  for file in "$dir"/packages/*.zip; do
    [ -f "$file" ] || continue
    cp "$file" "$out/"
    echo "package: $out/$(basename "$file")"
    made=$((made + 1))
  done
  [ $made -gt 0 ] || fail "win32: cpack made no ZIP"
}

for target in "${targets[@]}"; do
  case $target in
    amd64 | i386 | win32) ;;
    *) echo "package: unknown artefact '$target' (amd64, i386 or win32)" >&2; exit 2 ;;
  esac
done
for target in "${targets[@]}"; do
  toolchain "$target" || unavailable "$target: $ENSURE_PACKAGES_REASON"
  case $target in
    amd64) debian amd64 ;;
    i386) debian i386 -ai386 -Pcross ;;
    win32) zip ;;
  esac
done
