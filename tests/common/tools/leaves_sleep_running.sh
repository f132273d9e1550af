#!/bin/sh
# Exits at once, leaving a background sleep with its output elsewhere; prints
# the sleep's pid.
sleep 1000 </dev/null >/dev/null 2>&1 &
pid=$!
# The forked shell holds this tool's output until it has made its own
# redirections and become the sleep: waited for, so that the run finds a
# process left running and nothing holding the output.
while [ -e "/proc/$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != sleep ]; do
  sleep 0.01
done
echo "$pid"
