#!/usr/bin/env bash
# Takes the screenshots of docs/ with the windowed driver under Xvfb, against a throwaway local
# tarn-server: the login screen in English and Chinese, the home city after a registration with
# a tower placed, the rank list open over it, and a raid on the first enemy listed, with the
# fire button held; in Chinese, the rank list and a raid's HUD; then a raid with its feedback on
# screen (a hit's flash, the blood it cost, the reload ring, the range), the Esc menu (English)
# and its settings (Chinese), the stand-in video player in both languages, and the replay of
# the first raid's journal at the frame of raid.png.
#   docs/screenshots/make.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# A registration remembers the credentials in a Secret Service: use a private one.
if [ "${TARN_IN_SERVICES:-}" != 1 ]; then
  exec "$here/../../scripts/with-services" "$0" "$@"
fi
build=$(cd "${1:-$here/../../build}" && pwd)
work=$(mktemp -d /tmp/tarn-shots-XXXXXX)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$build/server/tarn-server" --db "$work/server.sqlite" --seed-if-empty 12 --listen 127.0.0.1:0 \
  --register-limit 20 \
  --port-file "$work/port" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
server="http://127.0.0.1:$(cat "$work/port")"

shoot() {  # LANGUAGE COMMANDS...
  local language=$1
  shift
  printf '%s\n' "$@" quit |
    XDG_CONFIG_HOME="$work/config" xvfb-run -a -s "-screen 0 1920x1080x24" \
      "$build/app/tarn" --windowed --drive --mute --server "$server" --language "$language" \
      --prefs "$work/prefs.json" | grep -v '"ok":true' || true
}

shoot English "frames 3" "screenshot $here/login-en.png"
shoot ChineseSimplified "frames 3" "screenshot $here/login-zh.png"
# Registered: walk into the city, place a tower, look at it; then raid the first enemy listed.
shoot English "type #LoginName Painter" "type #LoginPassed painter1" "click RegisterButton" \
  "idle" "frames 150" "stick 0 1" "frames 40" "stick 0 0" "click /HomeCanvas/TowerButton" \
  "frames 5" "click /HomeCanvas/panelTower/InitTowerButton" "frames 10" \
  "click /HomeCanvas/panelTower/ClosePanelTowerButton" "idle" "frames 30" "screenshot $here/home.png" \
  "click /HomeCanvas/RankButton" "idle" "frames 30" "screenshot $here/panel.png" \
  "click /ListCanvas/PLRankL/CloseButton" "frames 5" "click /HomeCanvas/EnemyButton" "idle" "frames 10" \
  "click /ListCanvas/PLEnemyL/Scroll/Content/ListEntry(Clone)/Button" "idle" "frames 200" "idle" \
  "frames 60" "stick 0.2 1" "frames 50" "stick 0 0" "press /RaidHud/FireButton" "frames 14" \
  "screenshot $here/raid.png" "journal save $work/raid.journal" "release /RaidHud/FireButton" "scene"
# The same raid replayed from its journal up to the frame of raid.png: the same picture, with the
# replay's bar over the bottom.
frames=$(printf 'replay %s\nquit\n' "$work/raid.journal" |
  XDG_CONFIG_HOME="$work/config" "$build/app/tarn" --headless --server "$server" \
    --prefs "$work/prefs2.json" | grep -o '"frames":[0-9]*' | head -1 | cut -d: -f2)
printf '%s\n' "frames $frames" "screenshot $here/replay.png" quit |
  XDG_CONFIG_HOME="$work/config" xvfb-run -a -s "-screen 0 1920x1080x24" \
    "$build/app/tarn" --windowed --drive --mute --server "$server" --language English \
    --prefs "$work/prefs2.json" --replay "$work/raid.journal" | grep -v '"ok":true' || true
# The same player in Chinese: the rank list open over the home city, then a raid's HUD.
shoot ChineseSimplified "type #LoginName Painter" "type #LoginPassed painter1" \
  "click LoginButton" "idle" "frames 150" "click /HomeCanvas/RankButton" "idle" "frames 30" \
  "screenshot $here/panel-zh.png" "click /ListCanvas/PLRankL/CloseButton" "frames 5" \
  "click /HomeCanvas/EnemyButton" "idle" "frames 10" \
  "click /ListCanvas/PLEnemyL/Scroll/Content/ListEntry(Clone)/Button" "idle" "frames 200" "idle" \
  "frames 60" "stick 0 1" "frames 40" "stick 0 0" "screenshot $here/raid-zh.png" "scene"
# Three towers in reach of the gate: walking in, the raider is hit within two seconds.
feedback=("set meName \"raider\"" "set meBlood 3" "set eyMoney 0" "set eyBlood 0"
  "set eyTowerInfo \"-1:Tower01(Clone):56.8:2.0:95.2]-2:Tower01(Clone):58.8:2.0:60.0]-3:Tower01(Clone):67.8:2.0:100.5]\""
  "load PlayerOut" "frames 1" "stick 0 1" "frames 120" "click /RaidHud/ReloadButton" "frames 24"
  "screenshot $here/raid-feedback.png")
shoot English "${feedback[@]}"
for language in English ChineseSimplified; do
  tag=en
  [ "$language" = English ] || tag=zh
  menu=("menu open" "frames 2" "screenshot $here/menu-$tag.png")
  [ "$tag" = zh ] && menu=("menu settings" "frames 2" "screenshot $here/menu-settings-$tag.png")
  shoot "$language" "type #LoginName Shot$tag" "type #LoginPassed painter1" "click RegisterButton" \
    "idle" "frames 150" "${menu[@]}" "menu close" "frames 30" "invoke CSJAdword ShowRewardAd" \
    "frames 150" "screenshot $here/video-$tag.png"
done
ls -l "$here"/*.png
