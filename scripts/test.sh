#!/usr/bin/env bash
# Sets up, builds and runs every test, with warnings as errors, in three
# trees that each carry more than one check:
#   build/       g++ Release: GCC's optimiser-driven warnings, every test;
#   build-fuzz/  clang with ASan+UBSan and libFuzzer's coverage: clang's
#                warnings, every test under both sanitizers, and a replay of
#                the fuzzers' stored corpus;
#   build-tsan/  g++ with ThreadSanitizer (-O1 -g1, as the sanitizer's
#                makers advise: a third less compile time than -O2 -g,
#                reports still name their lines): every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

run() {  # run DIR [cmake options...]
  local dir=$1; shift
  echo "== $dir" >&2
  "$root/scripts/build.sh" "$dir" -DNATIVE_VESK_WERROR=ON -DVESK_TOOL= "$@"
  ctest --test-dir "$dir" --output-on-failure -j2
}

run "$root/build" -DCMAKE_BUILD_TYPE=Release
CXX=clang++ run "$root/build-fuzz" -DCMAKE_BUILD_TYPE=Release -DNATIVE_VESK_FUZZ=ON -DBUILD_TESTING=ON
run "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" \
  -DNATIVE_VESK_SANITIZE=thread
