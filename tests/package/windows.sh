#!/usr/bin/env bash
# The Windows installer as a player meets it, under Wine: a silent per-user install into
# a fresh Wine prefix of a user with a Chinese name; the program files, the Start-menu
# shortcut and the Apps & features entry; the installed kelvora-cmd.exe answering; the
# installed kelvora.exe telling that the WebView2 runtime is missing (Wine has none)
# without touching the data folder; and a silent uninstall that removes the program and
# its entries and leaves the user's data byte for byte.
#
# Usage: tests/package/windows.sh <Kelvora-…-win64-setup.exe>
set -euo pipefail

setup="$(realpath "$1")"
work="$(mktemp -d)"
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export USER="玩家丁"
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "windows installer: $*" >&2
  exit 1
}

# Wine's services must not hold this script's output open: start them on their own.
"$(dirname "$0")/../../cmake/wine-run.sh" --start

home="$WINEPREFIX/drive_c/users/$USER"
program="$home/AppData/Local/Programs/Kelvora"
shortcut="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Kelvora 游戏库管家.lnk"
data="$home/AppData/Roaming/com.kelvora.assistant"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvora'
win_program="C:\\users\\$USER\\AppData\\Local\\Programs\\Kelvora"

# The entry's values as text (reg export writes UTF-16).
entry() {
  rm -f "$work/entry.reg"
  wine reg export "$key" 'Z:\'"${work//\//\\}"'\entry.reg' </dev/null >/dev/null 2>&1 || return 1
  iconv -f UTF-16 -t UTF-8 "$work/entry.reg" | tr -d '\r'
}

echo "== silent install"
wine "$setup" /S </dev/null
for f in kelvora.exe kelvora-cmd.exe uninstall.exe; do
  [ -f "$program/$f" ] || fail "$f not installed"
done
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
listing="$(entry)" || fail "no Apps & features entry"
for want in '"DisplayName"="Kelvora 游戏库管家"' '"DisplayVersion"="' '"Publisher"="Kelvora"' \
  '"DisplayIcon"="C:\\users\\'"$USER"'\\AppData\\Local\\Programs\\Kelvora\\kelvora.exe,0"' \
  '"UninstallString"="\"C:\\users\\'"$USER"'\\AppData\\Local\\Programs\\Kelvora\\uninstall.exe\""'; do
  grep -qF "$want" <<<"$listing" || fail "entry lacks $want: $listing"
done
echo "installed: $(cd "$program" && ls | tr '\n' ' ')"

echo "== the installed kelvora-cmd.exe"
cmd() { wine "$win_program\\kelvora-cmd.exe" --now 1750000000 "$@" </dev/null; }
demo="$(cmd load_demo)" || fail "load_demo failed: $demo"
grep -q '"demoMode":true' <<<"$demo" || fail "load_demo gave no demo"
boot="$(cmd get_bootstrap)" || fail "get_bootstrap failed: $boot"
want_path='"dataPath":"C:\\users\\'"$USER"'\\AppData\\Roaming\\com.kelvora.assistant\\kelvora-data.json"'
grep -qF "$want_path" <<<"$boot" || fail "dataPath: $(grep -o '"dataPath":"[^"]*"' <<<"$boot")"
saved="$(cmd save_settings '{"input":{"steamId":"76561198000000001","apiKey":"0123456789abcdef0123456789abcdef","theme":"dark","valueThreshold":2,"proxyUrl":"","autoEnrich":false}}')" ||
  fail "save_settings failed: $saved"
[ -f "$data/kelvora-data.json" ] || fail "no data file"
before="$(cd "$data" && find . -type f -exec sha256sum {} + | sort)"

echo "== the installed kelvora.exe without the WebView2 runtime"
set +e
# Without a display Wine's message box returns at once; the text also goes to stderr.
message="$(env -u DISPLAY -u WAYLAND_DISPLAY wine "$win_program\\kelvora.exe" </dev/null 2>&1)"
status=$?
set -e
[ "$status" -ne 0 ] || fail "kelvora.exe exited 0 without a runtime"
grep -q "WebView2" <<<"$message" || fail "no word of WebView2: $message"
echo "exit $status: $message"
[ "$(cd "$data" && find . -type f -exec sha256sum {} + | sort)" = "$before" ] ||
  fail "kelvora.exe changed the data folder"

echo "== silent uninstall"
wine "$win_program\\uninstall.exe" /S </dev/null
# The uninstaller runs on from a copy of itself; wait for it to finish.
for _ in $(seq 1 120); do
  [ -e "$program" ] || break
  sleep 0.5
done
[ ! -e "$program" ] || fail "program folder still there: $(ls "$program")"
[ ! -e "$shortcut" ] || fail "shortcut still there"
if entry >/dev/null; then fail "Apps & features entry still there"; fi
[ "$(cd "$data" && find . -type f -exec sha256sum {} + | sort)" = "$before" ] ||
  fail "the user's data changed"
echo "windows installer: install, run and uninstall as expected"
