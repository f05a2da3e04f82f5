#!/usr/bin/env bash
# The package as a user meets it: the launcher entry and the AppStream data validate,
# lintian finds no error, the package installs, the installed program opens its window
# from PATH and the installed runner answers, and removing the package leaves the
# user's data alone. Installs into the system, so it runs as root or through sudo.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
step() { printf 'package: %s\n' "$*"; }

deb="$(bash scripts/package.sh | tail -1)"
step "built $deb ($(du -k "$deb" | cut -f1) kB)"
dpkg-deb --field "$deb" Depends | sed 's/^/package: Depends: /'

desktop-file-validate packaging/com.kelvora.assistant.desktop
appstream="$(appstreamcli validate --no-net --pedantic packaging/com.kelvora.assistant.metainfo.xml 2>&1)" || {
  echo "$appstream"
  exit 1
}
if grep -Eq '^[EW]:' <<<"$appstream"; then
  echo "$appstream"
  exit 1
fi
step "launcher entry and AppStream data validate"
lintian --fail-on error "$deb"
step "lintian: no errors"

"${SUDO[@]}" dpkg --remove kelvora >/dev/null 2>&1 || true
"${SUDO[@]}" apt-get install -y -qq "./$deb" >/dev/null
trap '"${SUDO[@]}" dpkg --remove kelvora >/dev/null 2>&1 || true' EXIT
[ "$(command -v kelvora)" = /usr/bin/kelvora ] && [ "$(command -v kelvora-cmd)" = /usr/bin/kelvora-cmd ]
for f in /usr/share/applications/com.kelvora.assistant.desktop \
  /usr/share/metainfo/com.kelvora.assistant.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/com.kelvora.assistant.svg \
  /usr/share/icons/hicolor/256x256/apps/com.kelvora.assistant.png; do
  [ -f "$f" ] || { echo "package: $f is missing"; exit 1; }
done
step "installed: /usr/bin/kelvora, /usr/bin/kelvora-cmd, launcher entry, icons, AppStream data"

# A user of their own, with data to keep.
user_home="$(mktemp -d)"
export HOME="$user_home" XDG_DATA_HOME="$user_home/.local/share" XDG_CONFIG_HOME="$user_home/.config"
data_file="$XDG_DATA_HOME/com.kelvora.assistant/kelvora-data.json"
out="$(kelvora-cmd save_ranking_filter '{"input":{"excludeNeverPlayed":true,"excludeFree":false,"excludedAppIds":[]}}')"
grep -q '"excludeNeverPlayed":true' <<<"$out"
out="$(kelvora-cmd get_bootstrap)"
grep -q '^{"settings":' <<<"$out"
before="$(sha256sum "$data_file")"
step "installed kelvora-cmd answers; the data file is $(stat -c %s "$data_file") bytes"

# The installed program from PATH, in a window of its own class.
DBUS_SESSION_BUS_ADDRESS=disabled: xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  kelvora 2>"$HOME/kelvora.log" &
  pid=$!
  for _ in $(seq 600); do
    if xwininfo -root -tree | grep -q "\"Kelvora\": (\"com.kelvora.assistant\" \"com.kelvora.assistant\")"; then
      echo "package: the installed kelvora shows its window (class com.kelvora.assistant)"
      kill "$pid"
      wait "$pid" || true
      exit 0
    fi
    kill -0 "$pid" 2>/dev/null || { echo "package: kelvora ended"; cat "$HOME/kelvora.log"; exit 1; }
    sleep 0.1
  done
  echo "package: no Kelvora window within 60 s"
  xwininfo -root -tree | head -40
  kill "$pid"
  exit 1'

"${SUDO[@]}" dpkg --remove kelvora >/dev/null
trap - EXIT
if command -v kelvora >/dev/null || [ -e /usr/share/applications/com.kelvora.assistant.desktop ]; then
  echo "package: files left behind after removal"
  exit 1
fi
[ "$(sha256sum "$data_file")" = "$before" ]
rm -rf "$user_home"
step "removed; the user's data file is unchanged"
