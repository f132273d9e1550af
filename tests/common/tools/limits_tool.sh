#!/bin/sh
# The tool of the limits suite. Records its pid in a file of
# $FRAME_TEST_PID_DIR. `poll`: says READY:limits on stderr, then sleeps until
# it is killed. `wait`: makes $FRAME_TEST_PID_DIR/waiting, then waits until
# the test makes $FRAME_TEST_PID_DIR/go. Anything else ends at once.
echo "$$" >"$FRAME_TEST_PID_DIR/$$.tmp"
mv "$FRAME_TEST_PID_DIR/$$.tmp" "$FRAME_TEST_PID_DIR/$$"
case "$1" in
  poll)
    echo "READY:limits" >&2
    exec sleep 1000
    ;;
  wait)
    : >"$FRAME_TEST_PID_DIR/waiting"
    while [ ! -e "$FRAME_TEST_PID_DIR/go" ]; do sleep 0.05; done
    ;;
esac
exit 0
