#!/bin/sh
# Starts a background sleep, records its own pid and the sleep's in a file
# of $FRAME_TEST_PID_DIR, then waits for ever.
sleep 1000 &
echo "$$ $!" >"$FRAME_TEST_PID_DIR/$$.tmp"
mv "$FRAME_TEST_PID_DIR/$$.tmp" "$FRAME_TEST_PID_DIR/$$"
wait
