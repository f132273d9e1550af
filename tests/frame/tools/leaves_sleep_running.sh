#!/bin/sh
# Exits at once, leaving a background sleep with its output elsewhere; prints
# the sleep's pid.
sleep 1000 </dev/null >/dev/null 2>&1 &
echo $!
