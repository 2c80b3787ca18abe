#!/usr/bin/env bash
# Start-up benchmark: from exec to the main window's first paint, the launcher against the
# smallest Qt window program built the same way, in the same run and on the same display.
# The two run in alternation; prints each one's times and peak memory, and min/median/max of the
# per-round ratio, then every round.
# Usage: bench/startup/run.sh [runs]   (default 20; builds into build/ or $BUILD_DIR, relative to
# the repository or absolute)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-20}
build=${BUILD_DIR:-build}
case $build in /*) ;; *) build=$PWD/$build ;; esac
bash scripts/install-deps.sh bench
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target quillomat uiprobe bench_minimal_window >/dev/null

work=$(mktemp -d)
cleanup() { [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :97 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=:97
  sleep 1
fi
unset QT_QPA_PLATFORM QUILLOMAT_SERVICE_HOST
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config LANG=en_US.UTF-8
mkdir -p "$HOME"
# The window probe stamps the first paint of the main window and quits the program.
export QT_PLUGIN_PATH=$build/testplugins QT_QPA_GENERIC_PLUGINS=uiprobe

python3 - "$work" "$runs" "$build/bin/Quillomat.exe" "$build/bench/startup/bench_minimal_window" <<'PY'
import os, statistics, subprocess, sys, threading, time
work, runs, launcher, minimal = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]

def one(program, cls):
    log = os.path.join(work, "probe.log")
    if os.path.exists(log):
        os.remove(log)
    env = dict(os.environ, QUILLOMAT_PROBE_LOG=log, QUILLOMAT_PROBE_QUIT_SHOWN=cls)
    start = time.monotonic_ns()
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The probe ends the program at its first paint; one that never paints (or never loads the
    # probe) is stopped rather than waited for.
    watchdog = threading.Timer(60, proc.kill)
    watchdog.start()
    _, status, usage = os.wait4(proc.pid, 0)
    watchdog.cancel()
    painted = []
    if os.path.exists(log):
        painted = [l.split("\t") for l in open(log, encoding="utf-8") if l.startswith("painted")]
    if not painted:
        sys.exit(f"{program}: no paint recorded (exit status {status}; is the window probe in "
                 f"{os.environ['QT_PLUGIN_PATH']}?)")
    return (int(painted[0][2]) - start) / 1e6, usage.ru_maxrss / 1024

# The two programs take turns run by run, and which of them goes first alternates between rounds,
# so that load from elsewhere on a shared machine falls on both alike. Each round gives one ratio
# of the launcher's time to the minimal window's: the spread of these ratios shows how far the
# machine's drift reaches into the figure.
programs = {"launcher": (launcher, "MainWindow"), "minimal": (minimal, "QMainWindow")}
samples = {"launcher": [], "minimal": []}
ratios = []
for round_no in range(runs):
    order = ("launcher", "minimal") if round_no % 2 == 0 else ("minimal", "launcher")
    this_round = {}
    for name in order:
        this_round[name] = one(*programs[name])
        samples[name].append(this_round[name])
    ratios.append(this_round["launcher"][0] / this_round["minimal"][0])
for name in ("launcher", "minimal"):
    times = [s[0] for s in samples[name]]
    print(f"{name:8}: median {statistics.median(times):.0f} ms to first paint "
          f"(min {min(times):.0f}, max {max(times):.0f}), peak RSS {max(s[1] for s in samples[name]):.1f} MiB")
print(f"ratio launcher / minimal over {runs} paired rounds: min {min(ratios):.2f}, "
      f"median {statistics.median(ratios):.2f}, max {max(ratios):.2f} (target: median <= 1.15)")
print("round  launcher ms  minimal ms  ratio")
for i, ratio in enumerate(ratios):
    print(f"{i + 1:5}  {samples['launcher'][i][0]:11.1f}  {samples['minimal'][i][0]:10.1f}  {ratio:5.2f}")
PY
