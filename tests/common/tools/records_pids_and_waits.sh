#!/bin/sh
# Starts a background sleep in its own group and one in a session of its
# own, records its own pid and the sleeps' in a file of $FRAME_TEST_PID_DIR,
# then waits for both.
sleep 1000 &
in_group=$!
setsid sleep 1000 </dev/null >/dev/null 2>&1 &
echo "$$ $in_group $!" >"$FRAME_TEST_PID_DIR/$$.tmp"
mv "$FRAME_TEST_PID_DIR/$$.tmp" "$FRAME_TEST_PID_DIR/$$"
wait
