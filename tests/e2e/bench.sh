#!/usr/bin/env bash
# Speed of the real window with a 10,000-game library: builds the test build of the
# program (preset testbuild, build-e2e/) and the library generator, then bench.mjs
# drives the window through WebKitWebDriver under a private Xvfb and prints the figures.
# A benchmark, not a test: it checks nothing and is not part of scripts/test.sh.
#
#   bash tests/e2e/bench.sh [--rounds N] [--library typical|collector] [--verbose] [--keep] [--no-covers]
set -euo pipefail

cd "$(dirname "$0")/../.."

build_dir=build-e2e

for tool in Xvfb WebKitWebDriver node cmake; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "window benchmark: $tool is not installed (scripts/setup.sh installs it)" >&2
    exit 1
  fi
done

if [ ! -f "$build_dir/build.ninja" ]; then
  cmake --preset testbuild
fi
cmake --build "$build_dir" --target kelvora kelvora-make-library -j2

timeout --kill-after=20 1800 \
  node tests/e2e/bench.mjs \
    --binary "$build_dir/bin/kelvora" \
    --make-library "$build_dir/bin/kelvora-make-library" \
    "$@"
