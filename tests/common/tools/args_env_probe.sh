#!/bin/sh
# Prints its arguments one per line, then "--", then the variables a tool run
# changes ("NAME=value", or "NAME unset"), then what its stdin is.
for arg in "$@"; do printf '%s\n' "$arg"; done
echo --
for name in HOME USERPROFILE ZEM_HOME VESK_SESSION_ID; do
  if eval "[ \"\${$name+set}\" = set ]"; then eval "printf '%s=%s\n' $name \"\$$name\""; else echo "$name unset"; fi
done
echo "stdin=$(readlink /proc/self/fd/0)"
