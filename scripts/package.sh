#!/usr/bin/env bash
# Builds the Debian package from the release build: build/package/kelvora_<version>_amd64.deb.
# Its dependencies are computed from the binaries by dpkg-shlibdeps.
# `package.sh windows`: the Windows installer from the cross build instead,
# build-windows/Kelvora-<version>-win64-setup.exe (NSIS, a per-user install).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "windows" ]; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j2 --target kelvora kelvora-cmd
  version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)"
  out="$PWD/build-windows/Kelvora-$version-win64-setup.exe"
  rm -f "$out"
  makensis -V2 -WX -DVERSION="$version" -DBIN_DIR="$PWD/build-windows/bin" \
    -DICON="$PWD/build-windows/icons/icon.ico" -DOUT_FILE="$out" packaging/windows/kelvora.nsi
  ls "$out"
  exit 0
fi

cmake --preset release >/dev/null
cmake --build --preset release -j2
rm -f build/package/kelvora_*.deb
(cd build && cpack -G DEB >/dev/null)
ls build/package/kelvora_*_amd64.deb
