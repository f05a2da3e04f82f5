#!/usr/bin/env bash
# Sets up, builds and runs Kelvora.
set -euo pipefail

cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j2

if [ -x build/bin/kelvora ]; then
  exec build/bin/kelvora
fi
# No window yet: start up the back end and print the loaded store's state.
exec build/bin/kelvora-state
