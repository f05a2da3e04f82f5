#!/bin/sh
# Runs a Windows program of the cross build under Wine, in the build's own Wine prefix
# (KELVORA_WINEPREFIX, set by cmake/WindowsDeps.cmake), never the user's ~/.wine.
#
# Wine's background processes (wineserver and the services wineboot starts) would inherit
# the caller's output pipe and keep ninja or ctest waiting for it to close, so they are
# started here first with their output sent elsewhere. `wineserver -k` stops them.
export WINEPREFIX="${WINEPREFIX:-${KELVORA_WINEPREFIX:?}}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# `wineserver -k0` sends signal 0: it only tells whether this prefix's server runs.
if ! wineserver -k0 2>/dev/null; then
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot </dev/null >/dev/null 2>&1
fi
exec wine "$@"
