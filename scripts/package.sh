#!/usr/bin/env bash
# Builds the Debian package from the release build: build/package/kelvora_<version>_amd64.deb.
# Its dependencies are computed from the binaries by dpkg-shlibdeps.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release -j2
rm -f build/package/kelvora_*.deb
(cd build && cpack -G DEB >/dev/null)
ls build/package/kelvora_*_amd64.deb
