#!/bin/sh
# The Windows vesk.exe under wine as a tool for the Linux suite: HOME and
# USERPROFILE reach it through wine_env_shim.exe (VESK_WINE_SHIM; vesk.exe
# lies beside it), with WINEPREFIX from the environment.
set -u
shim=${VESK_WINE_SHIM:?set VESK_WINE_SHIM to the path of wine_env_shim.exe}
if [ -n "${HOME+set}" ]; then export VESK_SHIM_HOME="$HOME"; else unset VESK_SHIM_HOME; fi
if [ -n "${USERPROFILE+set}" ]; then
  export VESK_SHIM_USERPROFILE="$USERPROFILE"
else
  unset VESK_SHIM_USERPROFILE
fi
export WINEDEBUG="${WINEDEBUG:--all}"
exec "${VESK_WINE:-/usr/lib/wine/wine64}" "$shim" "$@"
