#!/usr/bin/env bash
# Sets up, builds and runs every test, with warnings as errors: the plain
# build, the suite and its tests again under AddressSanitizer+UBSan and under
# ThreadSanitizer, a Release build with clang, and a replay of the fuzzers'
# stored corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

run() {  # run DIR [cmake options...]
  local dir=$1; shift
  echo "== $dir" >&2
  "$root/scripts/build.sh" "$dir" -DNATIVE_VESK_WERROR=ON -DVESK_TOOL= "$@"
  ctest --test-dir "$dir" --output-on-failure -j2
}

# Release with GCC: where GCC's optimiser-driven warnings show.
run "$root/build" -DCMAKE_BUILD_TYPE=Release
run "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNATIVE_VESK_SANITIZE=address,undefined
run "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNATIVE_VESK_SANITIZE=thread
CXX=clang++ run "$root/build-clang" -DCMAKE_BUILD_TYPE=Release
CXX=clang++ run "$root/build-fuzz" -DNATIVE_VESK_FUZZ=ON -DBUILD_TESTING=OFF
