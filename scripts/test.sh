#!/usr/bin/env bash
# Sets up, builds and runs every test, with warnings as errors, in five
# trees that each carry more than one check:
#   build/       g++ Release: GCC's optimiser-driven warnings, every test;
#   build-fuzz/  clang with ASan+UBSan at -O0 -g1 (a third less compile
#                time than -O3, the tests' time the same: they wait on
#                processes): clang's warnings, every test under both
#                sanitizers, and a replay of the fuzzers' stored corpus;
#   build-tsan/  g++ with ThreadSanitizer (-O1 -g1, as the sanitizer's
#                makers advise: a third less compile time than -O2 -g,
#                reports still name their lines): every test of the
#                suite, the harness and the process layer (the reference
#                tool runs on one thread and is built there without it).
#   build-posix/ what macOS and the BSDs compile (NATIVE_VESK_POSIX_ONLY:
#                the plain POSIX stand-ins for the Linux-only units, each
#                library one unit, -O1 without debug information): the
#                tests of the layers that start processes, of the
#                guardian's link (a stream there) and of the tool,
#                the suite against that tool and its faults, and the check
#                that no Linux-only call is linked;
#   build-windows/  cross-built with mingw-w64 (cmake/mingw-w64.cmake), one
#                unit per library but for the Windows sources: the
#                Windows tests of the process layer and the harness, and the
#                suite against the Windows reference tool and its injected
#                faults, all under wine in a prefix made for the run.
# `scripts/test.sh windows` runs the Windows tree alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The Windows tree: its tests under wine (through
# cmake/wine.sh, CTest's emulator) in a temporary prefix whose server is
# ended and which is removed when the run ends, however it ends.
windows() {
  "$root/scripts/setup.sh" windows
  echo "== $root/build-windows" >&2
  "$root/scripts/build.sh" "$root/build-windows" -DNATIVE_VESK_WERROR=ON -DVESK_TOOL= \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DNATIVE_VESK_ONE_UNIT=ON
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/native_vesk-wine.XXXXXX")
  export WINEPREFIX WINEDEBUG=-all
  trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
  # The prefix is made by the first start (some 13 s); made once, up front.
  /usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 ||
    { echo "test: wine could not start in $WINEPREFIX" >&2; return 1; }
  # Under wine, and only there, a test that fails runs once more: wine's own
  # process start now and then fails with an internal error (Windows error
  # 1359) when the machine is loaded, seen once in some fifty runs of the
  # suite. A failure of the code under test fails both times.
  ctest --test-dir "$root/build-windows" --output-on-failure -j2 --repeat until-pass:2
}

case "${1:-}" in
  "") ;;
  windows) windows; exit ;;
  *) echo "test: unknown argument '$1' (none, or windows)" >&2; exit 2 ;;
esac
"$root/scripts/setup.sh"

run() {  # run DIR [cmake options...]
  local dir=$1; shift
  echo "== $dir" >&2
  "$root/scripts/build.sh" "$dir" -DNATIVE_VESK_WERROR=ON -DVESK_TOOL= "$@"
  ctest --test-dir "$dir" --output-on-failure -j2
}

run "$root/build" -DCMAKE_BUILD_TYPE=Release
CXX=clang++ run "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g1" \
  -DNATIVE_VESK_FUZZ=ON -DBUILD_TESTING=ON
run "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" \
  -DNATIVE_VESK_SANITIZE=thread
run "$root/build-posix" -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g0" \
  -DNATIVE_VESK_POSIX_ONLY=ON -DNATIVE_VESK_ONE_UNIT=ON
windows
