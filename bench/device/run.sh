#!/usr/bin/env bash
# Device-link benchmark, run by hand: against a simulated unit (umockdev), the identification
# exchange from the query written to readSysDataOver (median and p90 over the runs, each a fresh
# device run) next to the unit's own reply latency, and the CPU of a communication worker that
# is not exchanging, over the idle time.
#
#   bench/device/run.sh [runs, default 100] [idle seconds, default 10]
#
# Needs a configured build in build/ or $BUILD_DIR (configured here when missing), umockdev and
# /usr/bin/time. Targets: exchange <= 30 ms; idle worker <= 2 % of one core.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-100}
idle=${2:-10}
build=${BUILD_DIR:-build}

[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench_device_link >/dev/null

work=$(mktemp -d /tmp/quillomat-device-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The worker's debug output goes to a file: it is part of the exchange, but not of the report.
status=0
/usr/bin/time -f '%M' -o "$work/peak" \
  "$build/bench/device/bench_device_link" --runs "$runs" --idle-seconds "$idle" \
  2>"$work/debug.log" || status=$?
if [ "$status" -ne 0 ]; then
  echo "bench_device_link failed ($status); last debug output:" >&2
  tail -n 20 "$work/debug.log" >&2
  exit "$status"
fi
echo "peak RSS: $(awk '{printf "%.1f MiB", $1 / 1024}' "$work/peak")"
