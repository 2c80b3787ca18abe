#!/usr/bin/env bash
# Watch-tick benchmark: the launcher's process-list check with a crowd of the user's processes,
# against `ps` listing the same names, in the same run; peak memory from /usr/bin/time.
# Usage: bench/watch/run.sh [processes] [ticks]   (default 500 and 200; build in build/ or $BUILD_DIR)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
cmake --build "$build" --target bench_watch_tick >/dev/null
/usr/bin/time -f "peak memory: %M KiB" "$build/bench/watch/bench_watch_tick" "${1:-500}" "${2:-200}"
