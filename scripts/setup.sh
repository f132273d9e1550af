#!/usr/bin/env bash
# Installs, through apt-get, the Debian packages the project needs and the
# machine lacks. Safe to run again: it installs nothing when all are there.
#   scripts/setup.sh           the Linux trees' packages
#   scripts/setup.sh windows   also the Windows tree's: the mingw-w64 cross
#                              compiler and wine (about 700 MB), and
#                              GoogleTest's sources
set -euo pipefail

packages=(g++ clang libclang-rt-14-dev ccache cmake ninja-build libgtest-dev libgmock-dev
          nlohmann-json3-dev libxml2-utils)
case "${1:-}" in
  "") ;;
  windows) packages+=(g++-mingw-w64-x86-64-posix wine64 googletest) ;;
  *) echo "setup: unknown argument '$1' (none, or windows)" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root (or sudo) to install ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
