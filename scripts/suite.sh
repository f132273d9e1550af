#!/usr/bin/env bash
# Sets up, builds and runs the suite against the tool it was built for (the
# bundled reference vesk unless VESK_TOOL was configured). Arguments go to the
# suite's harness: scripts/suite.sh --test-threads 1 native_setup
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" -- native_vesk vesk >&2
exec "$root/build/native_vesk" "$@"
