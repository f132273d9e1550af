#!/bin/sh
# A background poll for the registration watch, run as `poll BEFORE AFTER
# [HOW]`: BEFORE bytes of "x" on stderr (to /dev/null when HOW is "null"),
# then READY:p2ptest and a newline, then AFTER bytes of "y"; with HOW
# "unended", READY:p2ptest without a newline and nothing after. Then it ends.
if [ "$4" = null ]; then
  head -c "$2" /dev/zero | tr '\0' x >/dev/null
else
  head -c "$2" /dev/zero | tr '\0' x >&2
fi
if [ "$4" = unended ]; then
  printf 'READY:p2ptest' >&2
  exit 0
fi
printf 'READY:p2ptest\n' >&2
head -c "$3" /dev/zero | tr '\0' y >&2
