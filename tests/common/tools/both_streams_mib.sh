#!/bin/sh
# Writes 1 MiB to stdout and 1 MiB to stderr at the same time, far more than a
# pipe holds, so it ends only if both are drained together.
head -c 1048576 /dev/zero | tr '\0' 'o' &
head -c 1048576 /dev/zero | tr '\0' 'e' >&2 &
wait
