# Sourced by the scripts that need Debian packages (install-deps.sh, the
# 32-bit, Windows and packaging suites):
#
#   source scripts/lib/ensure-packages.sh
#   ensure_packages [--i386] PACKAGE...
#
# Installs whichever of the packages dpkg does not list as installed, with
# apt-get, as root; packages already present cost nothing. --i386 first adds
# the i386 architecture to dpkg (for packages named "name:i386"). An install
# that fails is tried once more after `apt-get update`.
#
# Answers 0 when every package is present afterwards; 1 when some are
# missing and this is not root; 2 when apt-get could not install them. In
# both failures ENSURE_PACKAGES_REASON holds one line saying why.

# Whether dpkg lists PACKAGE (NAME or NAME:ARCH) as installed. A name without
# an architecture matches an instance of any architecture: `dpkg -s NAME`
# refuses a name installed for both amd64 and i386 as ambiguous, so the
# instances are listed with dpkg-query instead.
package_installed() {
  dpkg-query -W -f='${db:Status-Abbrev}\n' "$1" 2>/dev/null | grep -q '^ii'
}

ensure_packages() {
  local add_i386=no
  if [ "${1:-}" = "--i386" ]; then
    add_i386=yes
    shift
  fi
  local missing=() p
  for p in "$@"; do
    package_installed "$p" || missing+=("$p")
  done
  ENSURE_PACKAGES_REASON=
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    ENSURE_PACKAGES_REASON="missing ${missing[*]} and not root to install them"
    return 1
  fi
  echo "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  local updated=no
  if [ $add_i386 = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    if ! dpkg --add-architecture i386; then
      ENSURE_PACKAGES_REASON="cannot add the i386 architecture"
      return 2
    fi
    if ! apt-get update -qq; then
      ENSURE_PACKAGES_REASON="apt-get update failed"
      return 2
    fi
    updated=yes
  fi
  if apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    return 0
  fi
  if [ $updated = no ] && ! apt-get update -qq; then
    ENSURE_PACKAGES_REASON="apt-get update failed"
    return 2
  fi
  if ! apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    ENSURE_PACKAGES_REASON="cannot install ${missing[*]}"
    return 2
  fi
  return 0
}
