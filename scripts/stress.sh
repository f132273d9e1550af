#!/usr/bin/env bash
# stress.sh [N]: runs the suite N times (default 100) against the bundled
# reference tool and the plain build's ctest a few times, while a busy loop
# the script starts keeps the other core loaded. Prints every failing run's
# report and ends with one line "N passed, N failed".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-100}
ctest_runs=${STRESS_CTEST_RUNS:-10}
build="$root/build"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build" -DVESK_TOOL= >&2

busy_pid=
stop_busy() {
  if [ -n "$busy_pid" ]; then
    kill "$busy_pid" 2>/dev/null || true
    wait "$busy_pid" 2>/dev/null || true  # ends by the signal: not a failure
    busy_pid=
  fi
}
trap stop_busy EXIT
trap 'stop_busy; exit 130' INT TERM
# One core kept busy, as a CI machine under load has it.
(while :; do :; done) &
busy_pid=$!

passed=0 failed=0
report=$(mktemp)
for i in $(seq 1 "$runs"); do
  if "$build/native_vesk" >"$report" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "== suite run $i failed:" >&2
    cat "$report" >&2
  fi
done
for i in $(seq 1 "$ctest_runs"); do
  if ctest --test-dir "$build" -j2 --output-on-failure >"$report" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "== ctest run $i failed:" >&2
    grep -v '^ *[0-9]*/[0-9]* Test *#[0-9]*: .* Passed' "$report" >&2 || true
  fi
done
rm -f "$report"
stop_busy
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
