#!/usr/bin/env bash
# run-qtest.sh [--limit SECONDS] [--tasklist TASKLIST.exe] [--standin DEMO_PACKAGES] PROGRAM.exe
#              [QtTest arguments...]
#
# Runs a Windows QtTest program under wine (WINEPREFIX and the rest from the environment) and
# ends with its exit code. What the test program needs from the Linux side is done here:
#  - with --tasklist, that program is the prefix's system tasklist.exe for this test and what it
#    starts (wine's own prints nothing; it stays in place, but is only loaded where the
#    environment says so, as here);
#  - QUILLOMAT_SOURCE_DIR and QUILLOMAT_BINARY_DIR are handed on as Windows paths;
#  - with --standin, the service stand-in runs on loopback for the test's length, with the demo
#    catalogue and the demo packages; QUILLOMAT_SERVICE_HOST, QUILLOMAT_EXTRA_CA (its authority)
#    and QUILLOMAT_STANDIN_DIR (its state folder: port, requests.jsonl) name it, as Windows paths;
#  - the results go to a file (-o FILE,txt), printed afterwards: standard output redirected from a
#    wine process can be lost. A program that ended without writing it is reported as such;
#  - with --limit, a program still running after that many seconds is ended, and what it wrote
#    so far is printed (ctest's own time limit would end this script before it could).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
packages=""
tasklist=""
limit=0
while [ $# -gt 0 ]; do
  case "$1" in
    --standin) packages=$2; shift 2 ;;
    --tasklist) tasklist=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    *) break ;;
  esac
done
program=$1
shift

work=$(mktemp -d /tmp/quillomat-qtest.XXXXXX)
standin_pid=""
cleanup() {
  if [ -n "$standin_pid" ]; then
    kill "$standin_pid" 2>/dev/null
    wait "$standin_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

windows_path() { winepath -w "$1" 2>/dev/null; }

export QUILLOMAT_SOURCE_DIR QUILLOMAT_BINARY_DIR
QUILLOMAT_SOURCE_DIR=$(windows_path "${QUILLOMAT_SOURCE_DIR:-$source_dir}")
QUILLOMAT_BINARY_DIR=$(windows_path "${QUILLOMAT_BINARY_DIR:-$(dirname "$(dirname "$program")")}")

if [ -n "$tasklist" ]; then
  system32="$WINEPREFIX/drive_c/windows/system32"
  # Renamed into place: a wine process starting the builtin one meanwhile sees either file whole.
  cp "$tasklist" "$system32/.tasklist-$$.exe" && mv -f "$system32/.tasklist-$$.exe" "$system32/tasklist.exe"
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}tasklist.exe=n"
fi

if [ -n "$packages" ]; then
  python3 "$source_dir/tools/service-standin/standin.py" --port 0 --state-dir "$work/service" \
    --demo --demo-packages "$packages" >"$work/standin.log" 2>&1 &
  standin_pid=$!
  for _ in $(seq 300); do
    [ -s "$work/service/port" ] && break
    kill -0 "$standin_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$work/service/port" ]; then
    echo "run-qtest: the service stand-in did not start" >&2
    cat "$work/standin.log" >&2
    exit 1
  fi
  export QUILLOMAT_SERVICE_HOST="127.0.0.1:$(cat "$work/service/port")"
  export QUILLOMAT_EXTRA_CA QUILLOMAT_STANDIN_DIR
  QUILLOMAT_EXTRA_CA=$(windows_path "$work/service/certs/ca.pem")
  QUILLOMAT_STANDIN_DIR=$(windows_path "$work/service")
fi

limiter=()
[ "$limit" -gt 0 ] && limiter=(timeout -k 10 "$limit")
"${limiter[@]}" wine "$program" -o "$(windows_path "$work/result.txt"),txt" "$@" >"$work/stdout.log" 2>&1
status=$?
[ "$status" -eq 124 ] && echo "run-qtest: $(basename "$program") ended after ${limit} s"
if [ -s "$work/result.txt" ]; then
  cat "$work/result.txt"
else
  echo "run-qtest: $(basename "$program") wrote no results (exit status $status)"
fi
if [ "$status" -ne 0 ] && [ -s "$work/stdout.log" ]; then
  echo "run-qtest: what the program and wine wrote besides:"
  tail -n 60 "$work/stdout.log"
fi
exit "$status"
