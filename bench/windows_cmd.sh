#!/usr/bin/env bash
# kelvora-cmd on Linux and kelvora-cmd.exe under Wine, side by side: a sync and a 30-game
# enrichment against the loopback Steam server (gzip answers, as Steam sends), the wall
# time of each step and where each build keeps its data file. Needs the release and the
# windows builds. The Windows side runs in a fresh Wine prefix of a user named 玩家, so
# its data file lands in that user's roaming AppData; booting the prefix is not timed.
#
# Usage: bash bench/windows_cmd.sh
set -euo pipefail
cd "$(dirname "$0")/.."

linux_cmd="$PWD/build/bin/kelvora-cmd"
windows_cmd="$PWD/build-windows/bin/kelvora-cmd.exe"
server="$PWD/build/bin/kelvora-steam-test-server"
for f in "$linux_cmd" "$windows_cmd" "$server"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "missing $f: build the release and windows presets" >&2; exit 1; }
done

work="$(mktemp -d)"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

key=0123456789abcdef0123456789abcdef
python3 - "$work/steam.json" "$key" <<'PY'
import json, sys
games = [{"appid": i, "name": f"游戏{i}", "playtime_forever": 30 * i,
          "rtime_last_played": 1749000000} for i in range(1, 31)]
details = {str(i): {"success": True, "genres": ["动作", "冒险"], "categories": ["单人"],
                    "shortDescription": "简介" * 40, "releaseDate": "2020 年 1 月 1 日",
                    "developers": ["Dev"], "publishers": ["Pub"],
                    "price": {"final": 4800, "initial": 9600, "discount_percent": 50,
                              "currency": "CNY"}} for i in range(1, 31)}
json.dump({"apiKey": sys.argv[2], "games": games, "details": details, "encoding": "gzip"},
          open(sys.argv[1], "w"), ensure_ascii=False)
PY
"$server" --config "$work/steam.json" --port-file "$work/port" >/dev/null &
server_pid=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.05; done
base="http://127.0.0.1:$(cat "$work/port")"

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" USER="玩家"
cmake/wine-run.sh --start

settings='{"input":{"steamId":"76561198000000001","apiKey":"'"$key"'","theme":"system","valueThreshold":2,"proxyUrl":"","autoEnrich":false}}'
ids="$(seq -s, 1 30)"
now=1750000000

# run <label> <command...>: one build through the steps, one line per step.
run() {
  local label="$1"
  shift
  local args=(--now "$now" --steam-api-base "$base" --store-base "$base")
  local step start end
  for step in save_settings sync_library enrich_games get_bootstrap; do
    local extra=()
    case "$step" in
      save_settings) extra=("$settings") ;;
      enrich_games) extra=("{\"appIds\":[$ids]}") ;;
    esac
    start=$(date +%s%N)
    "$@" "${args[@]}" "$step" "${extra[@]}" >"$work/out" 2>"$work/err" </dev/null ||
      { echo "$label $step failed: $(cat "$work/out")" >&2; exit 1; }
    end=$(date +%s%N)
    printf '%-28s %-14s %6.2f s\n' "$label" "$step" "$(awk "BEGIN { print ($end - $start) / 1e9 }")"
  done
  printf '%-28s dataPath       %s\n' "$label" \
    "$(grep -o '"dataPath":"[^"]*"' "$work/out" | sed 's/^"dataPath":"//; s/"$//; s/\\\\/\\/g')"
  curl -s -X POST "$base/__control/clear" >/dev/null
}

# The Linux side keeps its data and key file in the work folder, away from the keyring.
XDG_DATA_HOME="$work/linux-data" XDG_CONFIG_HOME="$work/linux-config" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" run "linux kelvora-cmd" "$linux_cmd"
run "windows kelvora-cmd.exe" wine "$windows_cmd"
