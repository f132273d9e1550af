#!/usr/bin/env bash
# Sets up, builds and runs every test: the plain build, then the suite and its
# tests again under AddressSanitizer+UBSan and under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

run() {  # run DIR [cmake options...]
  local dir=$1; shift
  echo "== $dir" >&2
  "$root/scripts/build.sh" "$dir" "$@"
  ctest --test-dir "$dir" --output-on-failure -j2
}

run "$root/build"
run "$root/build-asan" -DNATIVE_VESK_SANITIZE=address,undefined
run "$root/build-tsan" -DNATIVE_VESK_SANITIZE=thread
