#!/usr/bin/env bash
# Start-up benchmark: exec to the first shown main window, the launcher against the smallest Qt
# window program, same run, same display. Prints the median times, their ratio and peak memory.
# Usage: bench/startup/run.sh [runs]   (default 20; needs a build in build/ or $BUILD_DIR)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-20}
build=${BUILD_DIR:-build}
bash scripts/install-deps.sh bench
cmake --build "$build" --target quillomat uiprobe bench_minimal_window >/dev/null

cleanup() { [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"; }
work=$(mktemp -d)
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :97 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=:97
  sleep 1
fi
unset QT_QPA_PLATFORM
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config LANG=en_US.UTF-8
mkdir -p "$HOME"
# The window probe quits each program as soon as its main window is shown.
export QT_PLUGIN_PATH=$PWD/$build/testplugins QT_QPA_GENERIC_PLUGINS=uiprobe

measure() { # name program window-class
  local name=$1 program=$2 cls=$3 i
  : >"$work/$name.times"
  for ((i = 0; i < runs; i++)); do
    QUILLOMAT_PROBE_QUIT_SHOWN=$cls /usr/bin/time -f '%e %M' -o "$work/$name.one" "$program" >/dev/null 2>&1
    cat "$work/$name.one" >>"$work/$name.times"
  done
}
measure launcher "$build/bin/Quillomat.exe" MainWindow
measure minimal "$build/bench/startup/bench_minimal_window" QMainWindow

python3 - "$work" <<'PY'
import statistics, sys
w = sys.argv[1]
def load(n):
    rows = [l.split() for l in open(f"{w}/{n}.times") if l.strip()]
    return statistics.median(float(r[0]) for r in rows), max(int(r[1]) for r in rows)
lt, lm = load("launcher"); mt, mm = load("minimal")
print(f"launcher: median {lt*1000:.0f} ms to window, peak RSS {lm/1024:.1f} MiB")
print(f"minimal : median {mt*1000:.0f} ms to window, peak RSS {mm/1024:.1f} MiB")
print(f"ratio   : {lt/mt:.2f} (target <= 1.5)")
PY
