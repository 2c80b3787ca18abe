#!/usr/bin/env bash
# Launcher-flow benchmark, run by hand:
#   bench/flow/run.sh [plug cycles, default 50]
# Times a unit's arrival to the identified state shown by the real main window (target <= 50 ms:
# no timer lies on that path) and building a strip of 100 tiles with cached covers (target
# <= 200 ms), and with the application installed the arrival to the started model program, less
# the two fixed 300 ms steps (target <= 50 ms). Needs a configured build in build/ or $BUILD_DIR and umockdev.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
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
  "$build/bench/flow/bench_launcher_flow" "${1:-50}" "$PWD/$build/bin/quillomat-demoapp" \
  2>"$work/debug.log"
