#!/usr/bin/env bash
# Builds the release artefacts into build/packages/:
#
#   amd64  mdacout_<version>_amd64.deb, mdacout-dev_<version>_amd64.deb
#          (x86-64, from the default preset's settings)
#   i386   mdacout_<version>_i386.deb, mdacout-dev_<version>_i386.deb
#          (the linux32 preset)
#   win32  mdacout-<version>-win32.zip (the mingw preset)
#
# and, with amd64, python3-mdacout_<version>_amd64.deb: the Python extension
# (the install component "python"), for Debian's python3 it was built with.
#
# Usage: scripts/package.sh [amd64|i386|win32]...   (default: all three)
# Each is a release build of its own in build/package-<name>, configured for
# the prefix /usr, without the tests, and packed by CPack. Installs what it
# lacks (as root, through apt). Exit status: 0 when every artefact asked for
# was built, 1 when a build failed, 77 when a toolchain could not be
# installed (the reason is printed).
#
# Environment: MDACOUT_JOBS (parallel jobs, default nproc).
set -uo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
jobs=${MDACOUT_JOBS:-$(nproc 2>/dev/null || echo 2)}
out=$source_dir/build/packages
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(amd64 i386 win32)

# shellcheck source=lib/ensure-packages.sh
source scripts/lib/ensure-packages.sh

fail() { echo "package: $*" >&2; exit 1; }
unavailable() { echo "package: $*" >&2; exit 77; }

# toolchain NAME: the Debian packages the artefact's build needs.
toolchain() {
  local base=(cmake ninja-build g++ dpkg-dev file libcli11-dev nlohmann-json3-dev help2man)
  case $1 in
    amd64) ensure_packages "${base[@]}" python3-dev python3-numpy pybind11-dev ;;
    i386) ensure_packages "${base[@]}" g++-multilib ;;
    win32) ensure_packages "${base[@]}" g++-mingw-w64-i686 binutils-mingw-w64-i686 ;;
  esac
}

# build NAME PRESET [configure options...]: configures, builds and packs one
# artefact.
build() {
  local name=$1 preset=$2 dir=$source_dir/build/package-$1
  shift 2
  cmake --preset "$preset" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DMDACOUT_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr "$@" >/dev/null || fail "$name: configure failed"
  cmake --build "$dir" -j "$jobs" || fail "$name: build failed"
  rm -rf "$dir/packages"
  (cd "$dir" && cpack --config CPackConfig.cmake) || fail "$name: cpack failed"
  mkdir -p "$out"
  local made=0 file
  for file in "$dir"/packages/*.deb "$dir"/packages/*.zip; do
    [ -f "$file" ] || continue
    cp "$file" "$out/"
    echo "package: $out/$(basename "$file")"
    made=$((made + 1))
  done
  [ $made -gt 0 ] || fail "$name: cpack made no package"
}

# python_package: python3-mdacout_<version>_amd64.deb from the amd64 build,
# which built the extension for Debian's interpreter; its library
# dependencies from dpkg-shlibdeps.
python_package() {
  local dir=$source_dir/build/package-amd64 root work python version pyversion ext shlibs
  python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$dir/CMakeCache.txt")
  [ -n "$python" ] || fail "python: the amd64 build found no interpreter for the extension"
  work=$(mktemp -d)
  root=$work/root
  DESTDIR=$root cmake --install "$dir" --component python >/dev/null || fail "python: cmake --install failed"
  ext=$(find "$root" -name 'mdacout.*.so' | head -n 1)
  [ -n "$ext" ] || fail "python: the amd64 build made no extension (python3-dev, python3-numpy, pybind11-dev)"
  version=$(sed -n 's/^#define MDACOUT_VERSION_STRING "\(.*\)"/\1/p' "$dir/generated/mdacout/version.h")
  pyversion=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  mkdir -p "$work/deps/debian" "$root/DEBIAN"
  echo "Source: mdacout" >"$work/deps/debian/control"
  shlibs=$(cd "$work/deps" && dpkg-shlibdeps -O "$ext" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
  [ -n "$shlibs" ] || fail "python: dpkg-shlibdeps found no dependencies of $ext"
  cat >"$root/DEBIAN/control" <<CONTROL
Package: python3-mdacout
Version: $version
Architecture: amd64
Maintainer: mdacout maintainers <mdacout@localhost>
Section: python
Priority: optional
Depends: $shlibs, mdacout (= $version), python3 (>= $pyversion), python3 (<< ${pyversion%.*}.$((${pyversion#*.} + 1))), python3-numpy
Description: mdacout side driver: the Python extension
 import mdacout: the driver on the emulated carrier board from Python, one
 method per driver command, numpy samples to the converter, the board's trace.
CONTROL
  mkdir -p "$out"
  dpkg-deb --build --root-owner-group "$root" "$out/python3-mdacout_${version}_amd64.deb" >/dev/null ||
    fail "python: dpkg-deb failed"
  rm -rf "$work"
  echo "package: $out/python3-mdacout_${version}_amd64.deb"
}

built_amd64=no
for target in "${targets[@]}"; do
  case $target in
    amd64 | i386 | win32) ;;
    *) echo "package: unknown artefact '$target' (amd64, i386 or win32)" >&2; exit 2 ;;
  esac
  toolchain "$target" || unavailable "$target: $ENSURE_PACKAGES_REASON"
  case $target in
    amd64) build amd64 default; built_amd64=yes; python_package ;;
    i386)
      # The i386 runtime package depends on what the amd64 one of the same
      # sources does (dpkg-shlibdeps cannot see the multilib libraries as
      # i386 packages).
      if [ "$built_amd64" = no ]; then
        toolchain amd64 || unavailable "amd64: $ENSURE_PACKAGES_REASON"
        build amd64 default
        built_amd64=yes
      fi
      amd64_deb=$(find "$source_dir/build/package-amd64/packages" -name 'mdacout_*_amd64.deb' | head -n 1)
      depends=$(dpkg-deb -f "$amd64_deb" Depends) || fail "i386: cannot read the Depends of the amd64 package"
      build i386 linux32 "-DMDACOUT_DEB_RUNTIME_DEPENDS=$depends"
      ;;
    win32) build win32 mingw ;;
  esac
done
