#!/bin/sh
# The real kelvora-cmd across three sessions of one user: without a Secret Service (the key
# file), with a gnome-keyring (the file moves in), and without one again (the keyring is
# gone): the saved key must stay exactly as stored, Steam commands must say why they cannot
# use it, and a newly typed key must still work. Usage: keyring_gone_test.sh <kelvora-cmd>
set -u
CMD=$1
W="$(mktemp -d)"
trap 'rm -rf "$W"' EXIT INT TERM
mkdir -m 0700 "$W/run"
export HOME="$W" XDG_CONFIG_HOME="$W/config" XDG_DATA_HOME="$W/share" XDG_RUNTIME_DIR="$W/run"
D="$W/data"
DATA="$D/kelvora-data.json"
KEYFILE="$XDG_CONFIG_HOME/com.kelvora.assistant/secret.key"
KEY=0123456789abcdef0123456789abcdef
NEWKEY=fedcba9876543210FEDCBA9876543210
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
settings() {
  printf '{"input":{"steamId":"76561198000000001","apiKey":"%s","theme":"%s","valueThreshold":2,"proxyUrl":"","autoEnrich":false}}' "$1" "$2"
}
# kelvora-cmd with no session bus at all.
nobus() { DBUS_SESSION_BUS_ADDRESS="unix:path=$W/no-bus" "$CMD" --data-dir "$D" "$@"; }
key_flags() { grep -o '"hasApiKey":[a-z]*,"apiKeyUnavailable":[a-z]*'; }
expect() { # expect <what> <wanted> <got>
  [ "$2" = "$3" ] || fail "$1: wanted [$2], got [$3]"
}

# 1. No Secret Service: the key file, as on a desktop without a keyring.
got=$(nobus save_settings "$(settings $KEY dark)" | key_flags)
expect "first save" '"hasApiKey":true,"apiKeyUnavailable":false' "$got"
[ -f "$KEYFILE" ] || fail "no key file after the first save"

# 2. A keyring answers: the key file moves into it, the saved key still opens.
got=$(dbus-run-session -- sh -c '
  printf %s pw | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null
  "$@" get_bootstrap' sh "$CMD" --data-dir "$D" 2>/dev/null | key_flags)
expect "with the keyring" '"hasApiKey":true,"apiKeyUnavailable":false' "$got"
[ -e "$KEYFILE" ] && fail "the key file is still there after moving into the keyring"
cp "$DATA" "$W/stored.json"

# 3. The keyring is gone: nothing is lost, nothing is written in clear.
got=$(nobus get_bootstrap | key_flags)
expect "keyring gone, view" '"hasApiKey":true,"apiKeyUnavailable":true' "$got"
wanted='{"code":"IO_ERROR","message":"本地数据读写失败：Steam API Key 已加密保存，但解密它所需的密钥现在无法取得（系统密钥环已锁定或不可用）。请解锁系统密钥环后重试，或在设置中重新填写 API Key。"}'
for cmd in sync_library test_connection; do
  if [ $cmd = test_connection ]; then
    out=$(nobus $cmd '{"steamId":"76561198000000001"}')
  else
    out=$(nobus $cmd)
  fi
  status=$?
  expect "$cmd answer" "$wanted" "$out"
  expect "$cmd exit status" 1 "$status"
done
nobus save_settings "$(settings '' dark)" >/dev/null || fail "saving other settings failed"
cmp -s "$DATA" "$W/stored.json" || fail "the data file changed through a load and a save"
[ -e "$KEYFILE" ] && fail "a new key file was made for a key nobody typed"
if grep -rqs "$KEY" "$W"; then fail "the API key is on disk in clear"; fi

# 4. A key typed now replaces the unavailable one.
got=$(nobus save_settings "$(settings $NEWKEY dark)" | key_flags)
expect "new key" '"hasApiKey":true,"apiKeyUnavailable":false' "$got"
got=$(nobus get_bootstrap | key_flags)
expect "new key after a restart" '"hasApiKey":true,"apiKeyUnavailable":false' "$got"
if grep -rqs "$NEWKEY" "$W"; then fail "the new API key is on disk in clear"; fi

[ "$failures" -eq 0 ] && echo "keyring gone: all checks passed"
exit "$failures"
