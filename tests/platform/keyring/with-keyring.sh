#!/bin/sh
# Runs a command in a private D-Bus session with its own unlocked gnome-keyring and its own
# home folder, so a test never sees or changes the user's keyring.
set -eu

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT INT TERM
export HOME="$home"
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

dbus-run-session -- sh -c '
  printf %s kelvora-test | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null
  "$@"
' sh "$@"
