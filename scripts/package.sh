#!/usr/bin/env bash
# Builds the release artefacts into build/packages/:
#
#   amd64  mdacout_<version>_amd64.deb, mdacout-dev_<version>_amd64.deb
#          (x86-64, from the default preset's settings)
#   i386   mdacout_<version>_i386.deb, mdacout-dev_<version>_i386.deb
#          (the linux32 preset)
#   win32  mdacout-<version>-win32.zip (the mingw preset)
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
# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"
out=$source_dir/build/packages
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(amd64 i386 win32)

fail() { echo "package: $*" >&2; exit 1; }
unavailable() { echo "package: $*" >&2; exit 77; }

# toolchain NAME: the Debian packages the artefact's build needs.
toolchain() {
  local base=(cmake ninja-build g++ dpkg-dev file libcli11-dev nlohmann-json3-dev help2man)
  case $1 in
    amd64) ensure_packages "${base[@]}" ;;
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

built_amd64=no
for target in "${targets[@]}"; do
  case $target in
    amd64 | i386 | win32) ;;
    *) echo "package: unknown artefact '$target' (amd64, i386 or win32)" >&2; exit 2 ;;
  esac
  toolchain "$target" || unavailable "$target: $ENSURE_PACKAGES_REASON"
  case $target in
    amd64) build amd64 default; built_amd64=yes ;;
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
