#!/usr/bin/env bash
# Sets up, builds and runs the suite; arguments go to the suite's harness:
#   scripts/suite.sh --test-threads 1 native_setup
# By default the suite checks the bundled reference vesk, built in build/.
# With VESK_TOOL set to the absolute path of another vesk, a suite for that
# tool is built in build-tool/ (so build/ always stays the bundled tool's):
#   VESK_TOOL=/abs/path/to/vesk scripts/suite.sh
# The suite never reads VESK_TOOL itself: the build fixes the path into it.
# Only the suite is built there; its cases are CTest tests as well
# (ctest --test-dir build-tool), and it installs on its own
# (cmake --install build-tool --component suite --prefix P).
# Which tool is under test is said on stderr; stdout is the suite's report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" >&2  # stdout is the report alone
if [ -n "${VESK_TOOL:-}" ]; then
  build=$root/build-tool
  # The configure refuses a path that is relative, missing or not executable.
  "$root/scripts/build.sh" "$build" -DVESK_TOOL="$VESK_TOOL" -DBUILD_TESTING=OFF \
    -DNATIVE_VESK_QUICK_BUILD=ON -- native_vesk >&2
  echo "suite.sh: testing $VESK_TOOL" >&2
else
  build=$root/build
  # A build/ configured for another tool by hand returns to the bundled one.
  vesk_tool=$(sed -n 's/^VESK_TOOL:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
  opts=()
  [ -n "$vesk_tool" ] && opts=(-DVESK_TOOL=)
  # A tree made here compiles each library as one unit (about half the
  # compiler time); a tree configured before, e.g. by scripts/test.sh, is
  # built as it is.
  [ -f "$build/CMakeCache.txt" ] || opts=(-DNATIVE_VESK_QUICK_BUILD=ON)
  "$root/scripts/build.sh" "$build" "${opts[@]}" -- native_vesk vesk >&2
  echo "suite.sh: testing $build/vesk (bundled reference tool)" >&2
fi
exec "$build/native_vesk" "$@"
