#!/bin/sh
# Writes 64 MiB, four times what the suite keeps of one stream, to the
# stream its last argument names (stdout, stderr or both), then READY:flood
# and a newline on stderr, and ends with 0.
for last in "$@"; do :; done
flood() { head -c 67108864 /dev/zero | tr '\0' f; }
case "$last" in
  stdout) flood ;;
  stderr) flood >&2 ;;
  both) flood & flood >&2; wait ;;
esac
printf 'READY:flood\n' >&2
