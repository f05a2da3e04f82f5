#!/usr/bin/env bash
# Sets up, builds and runs Kelvora.
set -euo pipefail

cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j2

if [ -x build/bin/kelvora ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec build/bin/kelvora
fi
if [ -x build/bin/kelvora ]; then
  echo "run: no display (DISPLAY / WAYLAND_DISPLAY unset); printing the store's state instead" >&2
fi
# Without a window: start up the back end and print the loaded store's state.
exec build/bin/kelvora-state
