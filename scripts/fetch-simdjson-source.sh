#!/usr/bin/env bash
# Prints the folder of simdjson's single-file source (simdjson.cpp + simdjson.h) for the
# Windows cross build, which has no mingw build of the library to link. The source comes
# from Debian's own source package of the installed libsimdjson-dev, so its header is the
# one the Linux build uses. apt works with a private sources list and state under the
# cache folder; the system's apt configuration stays as it is. Quick once cached.
set -euo pipefail

cache="${KELVORA_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvora}/simdjson-source"
version="$(dpkg-query -W -f='${Version}' libsimdjson-dev)"
upstream="${version%-*}"
upstream="${upstream#*:}"
out="$cache/simdjson-$upstream/singleheader"

if [ -f "$out/simdjson.cpp" ] && [ -f "$out/simdjson.h" ]; then
  echo "$out"
  exit 0
fi

mkdir -p "$cache/apt/lists/partial" "$cache/apt/archives/partial"
# deb-src lines for the same archive the system installs from.
suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
printf 'deb-src http://deb.debian.org/debian %s main\n' "$suite" >"$cache/apt/sources.list"
apt_opts=(
  -o "Dir::Etc::SourceList=$cache/apt/sources.list"
  -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$cache/apt/lists"
  -o "Dir::Cache=$cache/apt"
  -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=$(id -un)"
)
apt-get "${apt_opts[@]}" -q update >&2
(cd "$cache" && apt-get "${apt_opts[@]}" -q source "simdjson=$version" >&2)
if ! cmp -s "$out/simdjson.h" /usr/include/simdjson.h; then
  echo "fetch-simdjson-source: $out/simdjson.h differs from the installed header" >&2
  exit 1
fi
echo "$out"
