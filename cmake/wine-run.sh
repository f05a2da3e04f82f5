#!/bin/sh
# Runs a Windows program of the cross build under Wine, in the build's own Wine prefix
# (KELVORA_WINEPREFIX, set by cmake/WindowsDeps.cmake, or WINEPREFIX), never the user's
# ~/.wine. `wine-run.sh --start` only starts the prefix.
#
# Wine's background processes (wineserver and the services wineboot starts) would inherit
# the caller's output pipe and keep ninja or ctest waiting for it to close, so they are
# started here first with their output sent elsewhere, and the server is made persistent
# so they stay up between programs. `wineserver -k` stops them.
export WINEPREFIX="${WINEPREFIX:-${KELVORA_WINEPREFIX:?}}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# `wineserver -k0` sends signal 0: it only tells whether this prefix's server runs.
if ! wineserver -k0 2>/dev/null; then
  if [ ! -d "$WINEPREFIX" ]; then
    # A new prefix: wineboot makes it, under a server that is not persistent; stop that one.
    wine wineboot </dev/null >/dev/null 2>&1
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
  fi
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot </dev/null >/dev/null 2>&1
fi
[ "${1:-}" = "--start" ] && exit 0
exec wine "$@"
