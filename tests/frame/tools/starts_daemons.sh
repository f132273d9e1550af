#!/bin/sh
# Starts 60 sleeps, each in a session of its own, that keep the case's HOME
# and the environment's FRAME_TEST_DAEMON_MARK, and exits at once.
i=0
while [ "$i" -lt 60 ]; do
  setsid sleep 300 </dev/null >/dev/null 2>&1 &
  i=$((i + 1))
done
