#!/usr/bin/env bash
# Launcher-flow benchmark, run by hand:
#   bench/flow/run.sh [plug cycles, default 50]
# Times building a strip of 100 tiles with cached covers: the first build of a fresh process on
# its own (target <= 100 ms), later builds and the same strip built again (target <= 60 ms), each
# also up to the first paint of the tiles in view; a unit's arrival to the identified state shown
# by the real main window (target <= 50 ms: no timer lies on that path); and with the application
# installed the arrival to the started model program, less the two fixed 300 ms steps (target
# <= 50 ms). Prints min/median/max and every round. Needs umockdev and a build folder: build/ or
# $BUILD_DIR, relative to the repository or absolute (configured here when it is not yet).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
case $build in /*) ;; *) build=$PWD/$build ;; esac
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench_launcher_flow quillomat-demoapp >/dev/null
work=$(mktemp -d /tmp/quillomat-flow-bench.XXXXXX)
mkdir -m 700 "$work/run"
trap 'rm -rf "$work"' EXIT
# A private home: the window writes its settings and store there. No service: the catalogue
# request fails at once and changes nothing that is timed.
HOME="$work" XDG_CONFIG_HOME="$work/.config" XDG_DATA_HOME="$work/.local/share" \
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} QUILLOMAT_SERVICE_HOST=127.0.0.1:9 \
  QUILLOMAT_DEMOAPP_COMMAND=none QUILLOMAT_DEMOAPP_DELAY_MS=0 \
  QUILLOMAT_DEMOAPP_RECORD="$work/launches.jsonl" XDG_RUNTIME_DIR="$work/run" \
  "$build/bench/flow/bench_launcher_flow" "${1:-50}" "$build/bin/quillomat-demoapp" \
  2>"$work/debug.log" || {
  status=$?
  echo "flow benchmark failed (exit status $status); the end of its debug output:" >&2
  tail -n 20 "$work/debug.log" >&2
  exit "$status"
}
