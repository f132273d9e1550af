#!/bin/sh
# Exits at once, leaving a background sleep that holds its stdout open.
echo before
sleep 1000 &
exit 0
