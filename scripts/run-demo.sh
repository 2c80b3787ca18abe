#!/usr/bin/env bash
# Builds the launcher and runs it in the demo setup: the local vendor-service stand-in (HTTPS on
# 127.0.0.1, certificate authority made for this run) and one simulated DSP unit, under Xvfb when
# there is no display, saving a screenshot of each launcher state there. With a service host set
# in QUILLOMAT_SERVICE_HOST the launcher runs plainly against that service instead. Unit commands
# (plug 1, unplug 1, mode 1 silent, ...) can be typed on standard input; `quit` ends the demo
# (exit status 0).
# The launcher runs with a profile of its own in <build>/demo-profile (documents with the
# application store, settings, cache, logs, runtime folder), so the demo's downloads and cached
# catalogue never reach the user's own; QUILLOMAT_DEMO_PROFILE=real runs it with the user's own
# profile instead. QUILLOMAT_DEMO_PREBUILT=1 skips the install and build steps (tests).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${QUILLOMAT_DEMO_PREBUILT:-}" != 1 ]; then
  bash scripts/install-deps.sh
  bash scripts/build.sh
fi
build_dir=$(cd "${BUILD_DIR:-build}" && pwd)

if [ "${QUILLOMAT_DEMO_PROFILE:-}" != real ]; then
  profile=$(mkdir -p "$build_dir/demo-profile" && cd "$build_dir/demo-profile" && pwd)
  # An X server of the user's session still needs its cookie from the real home.
  export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
  export HOME=$profile XDG_CONFIG_HOME=$profile/.config XDG_DATA_HOME=$profile/.local/share \
    XDG_CACHE_HOME=$profile/.cache XDG_STATE_HOME=$profile/.local/state \
    XDG_RUNTIME_DIR=$profile/run
  # The documents folder follows HOME unless the user-dirs file names another; the demo's has none.
  unset XDG_DOCUMENTS_DIR
  mkdir -p "$XDG_RUNTIME_DIR" "$profile/Documents"
  chmod 0700 "$XDG_RUNTIME_DIR"
  echo "demo profile (documents, settings, logs): $profile"
fi

state=$(mktemp -d /tmp/quillomat-demo.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$state"
}
trap cleanup EXIT INT TERM

if [ -n "${QUILLOMAT_SERVICE_HOST:-}" ]; then
  # A real service: the launcher as a user runs it, with whatever units are plugged in.
  exec "$build_dir/bin/Quillomat.exe"
fi

if [ -z "${QUILLOMAT_SERVICE_HOST:-}" ]; then
  python3 tools/service-standin/standin.py --port 0 --state-dir "$state/service" --demo \
    --demo-packages "$build_dir/demo-packages" >"$state/service.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$state/service/port" ] && break; sleep 0.1; done
  [ -s "$state/service/port" ] || { cat "$state/service.log"; echo "stand-in did not start" >&2; exit 1; }
  export QUILLOMAT_SERVICE_HOST="127.0.0.1:$(cat "$state/service/port")"
  export QUILLOMAT_EXTRA_CA="$state/service/certs/ca.pem"
  echo "vendor-service stand-in on https://$QUILLOMAT_SERVICE_HOST/"
fi

if [ -z "${DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  display=:$((90 + RANDOM % 9))
  Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=$display
  xvfb_display=$display
  sleep 1
  echo "no display: running under Xvfb on $DISPLAY (screenshot: DISPLAY=$DISPLAY import -window root shot.png)"
fi

# Under Xvfb the window probe saves a screenshot of each state the launcher passes.
if [ -n "${xvfb_display:-}" ]; then
  shots=${QUILLOMAT_DEMO_SHOTS:-$PWD/demo-screenshots}
  rm -rf "$shots" && mkdir -p "$shots"
  export QT_PLUGIN_PATH="$build_dir/testplugins" QT_QPA_GENERIC_PLUGINS=uiprobe
  export QUILLOMAT_PROBE_SHOTS="$shots"
  echo "screenshots of each launcher state go to $shots"
fi

# The demo unit reports the version text of the first demo model.
# Started in the background (stdin passed on explicitly) so that an interrupt reaches the trap.
"$build_dir/bin/quillomat-unitsim" --unit "${QUILLOMAT_DEMO_UNIT:-DSP408V1.00}" -- \
  "$build_dir/bin/Quillomat.exe" <&0 &
pids+=($!)
wait "${pids[-1]}"
