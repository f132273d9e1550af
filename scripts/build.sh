#!/usr/bin/env bash
# build.sh DIR [cmake options...] -- [targets...]
# Configures DIR once (Ninja, through ccache when present), then builds
# incrementally.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
opts=(); targets=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do opts+=("$1"); shift; done
[ $# -gt 0 ] && shift
targets=("$@")

# A compiler cache when the machine has one (scripts/setup.sh installs it).
# The base directory makes ccache hand the compiler paths relative to the build
# folder, and no hashed working directory keeps debug builds alike, so a clone
# of the same commit in another folder (what CI builds) hits the cache. Both
# are part of the tree's compile lines, so that every unit of a tree names its
# sources alike however the build is started (a failure's position is its
# source's path under the project root, found from how the units name them).
launcher=()
if command -v ccache >/dev/null; then
  launcher=("-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=1;ccache")
fi

if [ ! -f "$dir/CMakeCache.txt" ] || [ ${#opts[@]} -gt 0 ]; then
  cmake -S "$root" -B "$dir" -G Ninja "${launcher[@]}" "${opts[@]}" >/dev/null
fi
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$dir" --target "${targets[@]}"
else
  cmake --build "$dir"
fi
