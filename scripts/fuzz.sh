#!/usr/bin/env bash
# fuzz.sh [SECONDS]: builds the fuzz targets with clang and fuzzes each for
# SECONDS (default 60), adding new corpus entries under tests/fuzz/corpus/.
# A finding is written to build-fuzzing/findings/ and ends the script
# non-zero. Its tree is its own, optimised as a fuzzer wants (the test
# script's build-fuzz/ is built at -O0).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
dir="$root/build-fuzzing"
targets=(options_fuzz utf8_fuzz quoted_fuzz vesk_args_fuzz vesk_json_fuzz expectations_fuzz)

"$root/scripts/setup.sh"
CXX=clang++ "$root/scripts/build.sh" "$dir" -DNATIVE_VESK_FUZZ=ON -DCMAKE_BUILD_TYPE=Release \
  -- "${targets[@]}" >&2
mkdir -p "$dir/findings"
for target in "${targets[@]}"; do
  echo "== $target, ${seconds}s" >&2
  "$dir/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$dir/findings/$target-" "$root/tests/fuzz/corpus/$target"
done
