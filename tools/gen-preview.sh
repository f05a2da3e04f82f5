#!/bin/sh
# Writes the browser-preview dataset (frontend/public/demo-bootstrap.json) from the
# program's own demo library: the load_demo view at the fixed moment 1793704031, taken
# with an empty data directory so that nothing of a real store shows through.
#
#   tools/gen-preview.sh [KELVORA_CMD]           regenerate the file
#   tools/gen-preview.sh --check [KELVORA_CMD]   fail if the committed file differs
#
# KELVORA_CMD defaults to build/bin/kelvora-cmd.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
target="$root/frontend/public/demo-bootstrap.json"
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
cmd=${1:-"$root/build/bin/kelvora-cmd"}
if [ ! -x "$cmd" ]; then
  echo "gen-preview: $cmd is not built" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A throw-away home: the runner must not read or create anything of the user's.
HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/share" \
  "$cmd" --data-dir "$work/data" --now 1793704031 load_demo >"$work/demo-bootstrap.json"

if [ "$check" -eq 1 ]; then
  if ! cmp -s "$work/demo-bootstrap.json" "$target"; then
    echo "gen-preview: frontend/public/demo-bootstrap.json is not what load_demo gives; run tools/gen-preview.sh" >&2
    exit 1
  fi
  echo "gen-preview: frontend/public/demo-bootstrap.json is current"
else
  cp "$work/demo-bootstrap.json" "$target"
  echo "gen-preview: wrote frontend/public/demo-bootstrap.json"
fi
