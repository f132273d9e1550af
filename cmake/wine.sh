#!/bin/sh
# CTest's emulator for a Windows build made on Linux (CMAKE_CROSSCOMPILING_EMULATOR
# in cmake/mingw-w64.cmake): runs the Windows program and its arguments under
# wine, quietly, in the prefix WINEPREFIX names. A prefix of the caller's own
# is required, so that no test touches the user's ~/.wine; scripts/test.sh
# windows makes one for the run and removes it afterwards.
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine.sh: set WINEPREFIX to a folder of your own (scripts/test.sh windows makes one)" >&2
  exit 125
fi
WINEDEBUG=-all
export WINEDEBUG WINEPREFIX
exec /usr/lib/wine/wine64 "$@"
