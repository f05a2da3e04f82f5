#!/usr/bin/env bash
# Desktop end-to-end: builds the test build of the program (preset testbuild) and the
# loopback Steam server, then drives the real window through WebKitWebDriver under a
# private Xvfb. Screenshots and results.json go to artifacts/e2e/.
#
#   bash tests/e2e/run.sh [--verbose] [--keep]
#
# KELVORA_E2E_TIMEOUT (seconds, default 900) bounds the flows; the build is not timed. The
# flows take a few minutes; the bound only ends a run that hangs, on however busy a machine.
set -euo pipefail

cd "$(dirname "$0")/../.."

build_dir=build-e2e
flow_timeout="${KELVORA_E2E_TIMEOUT:-900}"
artifacts=artifacts/e2e

for tool in Xvfb WebKitWebDriver node cmake; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "desktop end-to-end: $tool is not installed (scripts/setup.sh installs it)" >&2
    exit 1
  fi
done

if [ ! -f "$build_dir/build.ninja" ]; then
  cmake --preset testbuild
fi
cmake --build "$build_dir" --target kelvora kelvora-steam-test-server -j2

rm -rf "$artifacts"
mkdir -p "$artifacts"

# The flows stop themselves at the time-out and clean up their processes; `timeout` is
# only the backstop should node itself hang.
timeout --kill-after=20 "$((flow_timeout + 30))" \
  node tests/e2e/flows.mjs \
    --binary "$build_dir/bin/kelvora" \
    --server "$build_dir/bin/kelvora-steam-test-server" \
    --artifacts "$artifacts" \
    --timeout "$flow_timeout" \
    "$@"
