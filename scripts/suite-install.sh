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
#      answers `info`; the Python extension imports from the staged site
#      directory, finds the staged driver, and the pytest suite passes there.
#   2. scripts/package.sh builds every package (with a Maintainer of the
#      suite's, set at build time, which they carry); lintian finds no error or
#      warning in any Debian package; the amd64 and i386 libraries and
#      -dev packages install side by side into one test dpkg root (dpkg
#      --root: the machine is not changed), over a package of release
#      1.0.0, which gives way; a 64-bit and a 32-bit minimal_host, built
#      from the installed libmdacout-dev, each load their own driver and
#      shell library; dacout of either architecture runs from the root, and
#      python3-mdacout, installed there too, imports, finds the root's
#      driver and passes the pytest suite; the
#      Windows ZIP is unpacked, its binaries carry the version in their
#      version resource, and its `dacout.exe info` runs under Wine from the
#      unpacked folder.
#   In the installed tree, mdacout-tools and the ZIP, the documents name no
#   build folder and their relative links resolve inside the package; the
#   manual page names no build folder and lists its examples one a line.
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
ensure_packages --i386 cmake ninja-build gcc gcc-multilib pkg-config dpkg-dev binutils file groff-base lintian \
  unzip wine wine32:i386 python3-dev pybind11-dev python3-numpy python3-pytest ||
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

# check_documents WHAT FOLDER: the Markdown documents in FOLDER (and its
# subfolders) name no folder of this build, and each relative link of
# theirs finds its target inside FOLDER.
check_documents() {
  local what=$1 folder=$2 document target path count=0
  while IFS= read -r -d '' document; do
    count=$((count + 1))
    if grep -n -F -e "$source_dir" "$document"; then
      failed "$what: ${document#"$folder"/} names the build folder"
    fi
    while IFS= read -r target; do
      case $target in '' | [a-z]*:* | '#'*) continue ;; esac
      path=$(dirname "$document")/${target%%#*}
      [ -e "$path" ] || failed "$what: ${document#"$folder"/} links to $target, which is not in the package"
      case $(realpath -m "$path") in "$(realpath "$folder")"/*) ;;
        *) failed "$what: ${document#"$folder"/} links to $target, outside the package" ;; esac
    done < <(grep -o '\]([^)]*)' "$document" | sed 's/^](//; s/)$//')
  done < <(find "$folder" -name '*.md' -print0)
  [ $count -gt 0 ] || failed "$what: no documents in $folder"
}

# check_manual WHAT PAGE: the manual page (gzip'd or not) names no folder of
# this build, and its EXAMPLES section shows one example a line.
check_manual() {
  local what=$1 page=$2 text examples
  [ -f "$page" ] || failed "$what: no manual page $page"
  text=$(zcat -f "$page")
  if grep -n -F -e "$source_dir" <<<"$text"; then failed "$what: the manual page names the build folder"; fi
  examples=$(groff -man -Tutf8 -P-cbu <<<"$text" 2>/dev/null | sed -n '/^EXAMPLES/,/^$/p' | grep -c '^ *dacout ')
  [ "$examples" -ge 2 ] ||
    failed "$what: the manual page's EXAMPLES are not one a line:"$'\n'"$(groff -man -Tutf8 -P-cbu <<<"$text" | sed -n '/^EXAMPLES/,/^$/p')"
}

# python_checks WHAT SITE DACOUT DRIVER_ROOT: the extension imports from the
# site directory SITE, loads the driver under DRIVER_ROOT, and the pytest
# suite passes with it (and with the dacout program DACOUT).
python_checks() {
  local what=$1 site=$2 program=$3 under=$4 python output
  python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' build/default/CMakeCache.txt)
  [ -f "$(find "$site" -name 'mdacout.*.so' | head -n 1)" ] || failed "$what: no Python extension in $site"
  output=$(cd "$work" && PYTHONPATH=$site "$python" -c '
import mdacout
with mdacout.Module(mdacout.Board()) as m:
    print(m.driver, m.get_status()["status"], m.info["info"]["product"])' 2>&1) ||
    failed "$what: import mdacout failed:"$'\n'"$output"
  case $output in "$under"/*" 0 MEZDACOUT") ;; *) failed "$what: the extension said: $output" ;; esac
  output=$(cd "$work" && PYTHONPATH=$site MDACOUT_DACOUT=$program "$python" -m pytest -q -p no:cacheprovider \
    "$source_dir/tests/python" 2>&1) || failed "$what: pytest failed:"$'\n'"$output"
  echo "$what: python: $(tail -n 1 <<<"$output")"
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
cmake --build "$work/host-project" -j "$jobs" >/dev/null || failed "minimal_host did not build against the installed package"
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
cmake --build "$work/host-library" -j "$jobs" >/dev/null || failed "the C++ check did not build against mdacout::host"
output=$("$work/host-library/host_library_check" 2>&1) || failed "mdacout::host check failed:"$'\n'"$output"
echo "mdacout::host: $output"

output=$(cd "$work" && "$stage/bin/dacout" info 2>&1) || failed "the installed dacout info failed:"$'\n'"$output"
expect_info "installed dacout" "$output"
check_documents "cmake --install" "$stage/share/doc/mdacout"
check_manual "cmake --install" "$stage/share/man/man1/dacout.1"
echo "cmake --install: the documents' links resolve, the manual page names no build folder"
python_checks "staged install" "$(dirname "$(find "$stage" -name 'mdacout.*.so' | head -n 1)")" "$stage/bin/dacout" "$stage"

# --- 2. the packages ---------------------------------------------------------
echo "=== install: the packages"
# The Maintainer is set at build time, as a carrier maker sets theirs.
maintainer="mdacout install suite <install-suite@mdacout.invalid>"
MDACOUT_MAINTAINER=$maintainer scripts/package.sh amd64 i386 win32 >"$work/package.log" 2>&1
rc=$?
if [ $rc -eq 77 ]; then
  tail -n 3 "$work/package.log"
  skipped "a packaging toolchain is not available"
fi
[ $rc -eq 0 ] || { tail -n 30 "$work/package.log"; failed "scripts/package.sh failed"; }
grep '^package:' "$work/package.log"
packages=$source_dir/build/packages
version=$(sed -n 's/^#define MDACOUT_VERSION_STRING "\(.*\)"/\1/p' build/default/generated/mdacout/version.h)
debian_version=$(dpkg-parsechangelog -l debian/changelog -S Version)

# Every Debian package of this build, both architectures.
debs=()
for arch in amd64 i386; do
  for deb in "$packages"/*_"${debian_version}_${arch}".deb; do
    [ -f "$deb" ] && debs+=("$deb")
  done
  # The debug symbols of what holds binaries in a package of their own.
  for name in libmdacout1 libmdacout1-dbgsym libhwl1 libhwl1-dbgsym libmdacout-dev mdacout-tools \
    mdacout-tools-dbgsym; do
    [ -f "$packages/${name}_${debian_version}_${arch}.deb" ] || failed "${name}_${debian_version}_${arch}.deb was not built"
  done
done
[ -f "$packages/python3-mdacout_${debian_version}_amd64.deb" ] ||
  failed "python3-mdacout_${debian_version}_amd64.deb was not built"

for deb in "${debs[@]}"; do
  [ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] ||
    failed "$(basename "$deb") has the Maintainer '$(dpkg-deb -f "$deb" Maintainer)', not the one given"
done

# Debian's checker: not one error or warning. An override says why beside it.
for file in debian/*.lintian-overrides; do
  [ -f "$file" ] || continue
  awk -v file="$file" '/^[^#[:space:]]/ && previous !~ /^#/ { print file ":" NR ": an override without its reason"; bad = 1 }
    { previous = $0 } END { exit bad }' "$file" || failed "lintian overrides must give their reasons"
done
output=$(lintian --fail-on error,warning "${debs[@]}" 2>&1)
rc=$?
[ $rc -eq 0 ] || failed "lintian finds fault with the packages:"$'\n'"$output"
echo "lintian: ${#debs[@]} packages, no error or warning"

# deb_of NAME ARCH: the package file.
deb_of() { echo "$packages/${1}_${debian_version}_${2}.deb"; }

# A test dpkg database under $root, knowing the machine's packages that
# ours depend on as installed (their files are not needed: nothing runs
# maintainer scripts), so that dpkg checks every dependency.
root=$work/dpkg-root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" || failed "cannot make the test dpkg root"
: >"$admin/status"
dpkg --root="$root" --add-architecture i386 || failed "dpkg --root: cannot add i386"
own=" "  # the names of this build's packages
for deb in "${debs[@]}"; do own+="$(dpkg-deb -f "$deb" Package) "; done
for deb in "${debs[@]}"; do
  arch=$(dpkg-deb -f "$deb" Architecture)
  dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*//; s/[[:space:]]//g' | grep . |
    sed "s/\$/:$arch/"
done | sort -u >"$work/dependencies"
while read -r dependency; do
  case $own in *" ${dependency%:*} "*) continue ;; esac
  stanza=$(dpkg-query -s "$dependency" 2>/dev/null) || continue
  printf '%s\n\n' "$stanza" >>"$admin/status"
  : >"$admin/info/$dependency.list"
done <"$work/dependencies"

# An upgrade from 1.0.0: that release's mdacout package held the libraries
# and dacout, its mdacout-dev the headers and the link names.
# old_package NAME DEPENDS FILE...: a package of release 1.0.0 with these
# (empty) files, installed into the test root.
old_package() {
  local name=$1 depends=$2 tree=$work/old-$1 file
  shift 2
  mkdir -p "$tree/DEBIAN"
  printf 'Package: %s\nVersion: 1.0.0\nArchitecture: amd64\nMaintainer: %s\n%sDescription: the 1.0.0 package\n' \
    "$name" "$maintainer" "${depends:+Depends: $depends$'\n'}" >"$tree/DEBIAN/control"
  for file in "$@"; do
    mkdir -p "$tree/$(dirname "$file")"
    : >"$tree/$file"
  done
  dpkg-deb -b "$tree" "$work/${name}_1.0.0_amd64.deb" >/dev/null || failed "cannot build the 1.0.0 $name package"
  dpkg --root="$root" -i "$work/${name}_1.0.0_amd64.deb" >"$work/dpkg.log" 2>&1 ||
    failed "the 1.0.0 $name package does not install in the test root:"$'\n'"$(cat "$work/dpkg.log")"
}
old_package mdacout "" usr/lib/x86_64-linux-gnu/libmdacout.so.1 usr/lib/x86_64-linux-gnu/libhwl.so.1 usr/bin/dacout \
  usr/share/man/man1/dacout.1.gz usr/share/bash-completion/completions/dacout
old_package mdacout-dev "mdacout (= 1.0.0)" usr/include/mdacout/side.h usr/lib/x86_64-linux-gnu/libmdacout.so \
  usr/lib/x86_64-linux-gnu/pkgconfig/mdacout.pc usr/lib/x86_64-linux-gnu/cmake/mdacout/mdacoutConfig.cmake

# The amd64 and i386 libraries side by side, with the amd64 tools.
side_by_side=()
for arch in amd64 i386; do
  for name in libmdacout1 libhwl1 libmdacout-dev; do side_by_side+=("$(deb_of $name $arch)"); done
done
side_by_side+=("$(deb_of mdacout-tools amd64)")
dpkg --root="$root" --auto-deconfigure -i "${side_by_side[@]}" >"$work/dpkg.log" 2>&1 ||
  failed "dpkg -i of the amd64 and i386 packages into one root failed:"$'\n'"$(cat "$work/dpkg.log")"
status=$(dpkg-query --admindir="$admin" -W -f '${Package}:${Architecture} ${db:Status-Abbrev}\n')
for expected in libmdacout1:amd64 libhwl1:amd64 libmdacout-dev:amd64 libmdacout1:i386 libhwl1:i386 \
  libmdacout-dev:i386 mdacout-tools:amd64; do
  grep -q "^$expected ii" <<<"$status" || failed "$expected is not installed in the test root:"$'\n'"$status"
done
if grep -E '^mdacout(-dev)?:amd64 ' <<<"$status" | grep -qv ' un *$'; then
  failed "a 1.0.0 package is still there after the upgrade:"$'\n'"$status"
fi
owner=$(dpkg-query --admindir="$admin" -S /usr/bin/dacout) || failed "nothing owns /usr/bin/dacout"
[ "$owner" = "mdacout-tools: /usr/bin/dacout" ] || failed "/usr/bin/dacout belongs to: $owner"
echo "dpkg --root: the 1.0.0 mdacout and mdacout-dev packages gave way to: $(grep ' ii' <<<"$status" | grep -E '^(lib(mdacout|hwl)|mdacout)' | cut -d' ' -f1 | tr '\n' ' ')"

# elf_class FILE: 32 or 64.
elf_class() { file -L "$1" | grep -o '[0-9][0-9]-bit' | cut -c1-2; }
for triplet in x86_64-linux-gnu:64 i386-linux-gnu:32; do
  for library in libmdacout.so.1 libhwl.so.1; do
    file=$root/usr/lib/${triplet%:*}/$library
    [ -f "$file" ] || failed "the test root lacks /usr/lib/${triplet%:*}/$library"
    [ "$(elf_class "$file")" = "${triplet#*:}" ] || failed "$file is not a ${triplet#*:}-bit library"
  done
done

# A 64-bit and a 32-bit host, both finding the driver by its soname in the
# same library path, each load the libraries of their own architecture.
export LD_LIBRARY_PATH=$root/usr/lib/x86_64-linux-gnu:$root/usr/lib/i386-linux-gnu
examples=$root/usr/share/doc/libmdacout-dev/examples
for host in 64:x86_64-linux-gnu 32:i386-linux-gnu; do
  bits=${host%:*} triplet=${host#*:}
  pcdir=$root/usr/lib/$triplet/pkgconfig
  # shellcheck disable=SC2046
  cc -m"$bits" $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags mdacout) -o "$work/minimal_host_$bits" \
    "$examples/minimal_host.c" -ldl || failed "minimal_host ($bits-bit) did not build from the installed libmdacout-dev"
  output=$(LD_DEBUG=libs "$work/minimal_host_$bits" 2>"$work/loader_$bits") ||
    failed "the $bits-bit minimal_host failed:"$'\n'"$output"$'\n'"$(grep -v '^ *[0-9]*:' "$work/loader_$bits")"
  expect_ready "$bits-bit host" "$output"
  for library in libmdacout.so.1 libhwl.so.1; do
    grep -q "calling init: $root/usr/lib/$triplet/$library\$" "$work/loader_$bits" ||
      failed "the $bits-bit host did not load $root/usr/lib/$triplet/$library"
  done
  # The pkg-config file of each architecture names its own driver.
  driver=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=driver mdacout)
  [ "$(realpath -s "$driver")" = "$root/usr/lib/$triplet/libmdacout.so.1" ] || failed "$bits-bit pkg-config names the driver $driver"
  echo "dpkg --root: the $bits-bit host loads /usr/lib/$triplet/libmdacout.so.1: $(grep '^caps:' <<<"$output")"
done

# dacout of either architecture runs its own driver from the root; the i386
# tools replace the amd64 ones (one dacout on a machine).
for arch in amd64 i386; do
  if [ "$arch" = i386 ]; then
    dpkg --root="$root" -i "$(deb_of mdacout-tools i386)" >"$work/dpkg.log" 2>&1 ||
      failed "mdacout-tools:i386 does not install:"$'\n'"$(cat "$work/dpkg.log")"
  fi
  [ "$(elf_class "$root/usr/bin/dacout")" = "$([ $arch = amd64 ] && echo 64 || echo 32)" ] ||
    failed "/usr/bin/dacout is not the $arch one"
  output=$(cd "$work" && "$root/usr/bin/dacout" info 2>&1) || failed "$arch: the installed dacout info failed:"$'\n'"$output"
  expect_info "$arch package" "$output"
  echo "dpkg --root: dacout info runs ($arch)"
  if [ "$arch" = amd64 ]; then
    dpkg --root="$root" -i "$(deb_of python3-mdacout amd64)" >"$work/dpkg.log" 2>&1 ||
      failed "python3-mdacout does not install:"$'\n'"$(cat "$work/dpkg.log")"
    python_checks "dpkg --root: python3-mdacout" "$root/usr/lib/python3/dist-packages" "$root/usr/bin/dacout" "$root"
  fi
done
unset LD_LIBRARY_PATH
check_documents "mdacout-tools" "$root/usr/share/doc/mdacout-tools"
check_manual "mdacout-tools" "$root/usr/share/man/man1/dacout.1.gz"
echo "mdacout-tools: the documents' links resolve, the manual page names no build folder"

zip=$packages/mdacout-${version}-win32.zip
[ -f "$zip" ] || failed "$zip was not built"
unzip -q "$zip" -d "$work/zip" || failed "unzip $zip failed"
folder=$work/zip/mdacout-${version}-win32
for file in mdacout.dll HWL.DLL dacout.exe include/mdacout/side.h README.md docs/commands.md; do
  [ -f "$folder/$file" ] || failed "the ZIP lacks $file"
done
check_documents "win32 ZIP" "$folder"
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
