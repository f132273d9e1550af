#!/bin/sh
# Starts 60 sleeps, each in a session of its own, that keep the case's HOME
# (or $FRAME_TEST_DAEMON_HOME when set, which makes them the case's no more)
# and the environment's FRAME_TEST_DAEMON_MARK, and exits at once.
if [ -n "$FRAME_TEST_DAEMON_HOME" ]; then
  HOME=$FRAME_TEST_DAEMON_HOME
  ZEM_HOME=$FRAME_TEST_DAEMON_HOME
fi
# Let go of the run's pipes first: a sleep forked with them would hold them
# until it reached its own redirections, which a loaded machine can delay
# past the script's exit.
exec </dev/null >/dev/null 2>&1
i=0
while [ "$i" -lt 60 ]; do
  setsid sleep 300 &
  i=$((i + 1))
done
