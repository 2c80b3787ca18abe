#!/usr/bin/env bash
# smoke-win.sh ZIP BUILD_DIR [SCREENSHOT]: unpacks the Windows bundle into a fresh wine prefix and
# starts the launcher there, on a private X server (wine's X11 driver), against the service
# stand-in over TLS (its authority trusted through QUILLOMAT_EXTRA_CA, as a user's own authority
# would be). Passes when the launcher's window appears with its title and the launcher has fetched
# the catalogue and the models' covers; saves a screenshot of the screen to look at
# (default BUILD_DIR/smoke-launcher.png).
set -euo pipefail
zip=$(realpath "$1")
build_dir=$(realpath "$2")
shot=$(realpath -m "${3:-$build_dir/smoke-launcher.png}")
cd "$(dirname "$0")/.."
title="Quillomat（V$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")）"

work=$(mktemp -d /tmp/quillomat-smoke.XXXXXX)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
pids=()
cleanup() {
  wineserver -k 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "smoke-win: $*" >&2
  for log in "$work"/*.log; do echo "--- $log" >&2; tail -20 "$log" >&2; done
  # The launcher's own log says why (a windowed program has no standard error to speak of).
  find "$WINEPREFIX/drive_c/users" -name 'quillomat*.log' 2>/dev/null | while read -r log; do
    echo "--- $log" >&2
    tail -40 "$log" >&2
  done
  exit 1
}

Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

wineboot --init >"$work/wineboot.log" 2>&1
wineserver -w
# wineboot links the prefix's Documents, Desktop and the like to the real home folder: the
# launcher's store and covers would land in ~/Documents and outlive the run (a later run would then
# find its covers there and fetch none). Plain folders keep every run fresh and the home untouched.
for link in "$WINEPREFIX"/drive_c/users/*/*; do
  if [ -L "$link" ]; then
    rm "$link"
    mkdir "$link"
  fi
done
unzip -q "$zip" -d "$WINEPREFIX/drive_c"
folder=$(basename "$zip" .zip)
[ -e "$WINEPREFIX/drive_c/$folder/Quillomat.exe" ] || fail "no $folder/Quillomat.exe in the bundle"

python3 tools/service-standin/standin.py --port 0 --state-dir "$work/service" --demo \
  --demo-packages "$build_dir/demo-packages" >"$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -s "$work/service/port" ] && break; sleep 0.1; done
[ -s "$work/service/port" ] || fail "the service stand-in did not start"
export QUILLOMAT_SERVICE_HOST="127.0.0.1:$(cat "$work/service/port")"
QUILLOMAT_EXTRA_CA=$(winepath -w "$work/service/certs/ca.pem")
export QUILLOMAT_EXTRA_CA

(cd "$WINEPREFIX/drive_c/$folder" && exec wine Quillomat.exe) >"$work/launcher.log" 2>&1 &
launcher=$!
pids+=("$launcher")

seen=""
for _ in $(seq 240); do
  kill -0 "$launcher" 2>/dev/null || fail "the launcher ended early"
  if xwininfo -root -tree 2>/dev/null | grep -qF "\"$title\""; then
    seen=yes
    break
  fi
  sleep 0.5
done
[ -n "$seen" ] || fail "no window titled $title"
fetched=""
for _ in $(seq 120); do
  if grep -q '/api/v1/machine/collectionInfo' "$work/service/requests.jsonl" 2>/dev/null &&
    grep -q '\.png' "$work/service/requests.jsonl" 2>/dev/null; then
    fetched=yes
    break
  fi
  sleep 0.5
done
[ -n "$fetched" ] || fail "the launcher did not fetch the catalogue and the covers over TLS"
sleep 3 # the covers are drawn once fetched
kill -0 "$launcher" 2>/dev/null || fail "the launcher ended after fetching the catalogue"
import -window root "$shot"
echo "smoke-win: window \"$title\" shown, catalogue and covers fetched; screenshot $shot"
