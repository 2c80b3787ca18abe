#!/usr/bin/env bash
# Download benchmark, run by hand: one large file over HTTPS on loopback, fetched by the
# launcher's downloader (DownLoadFileHttps) and by curl from the same nginx server in the same
# run, in paired rounds. Prints min/median/max of the per-round throughput ratio, the peak memory
# of each, and the downloader's peak memory growth over its own idle size (the same program
# fetching a tiny file).
#
#   bench/download/run.sh [size in MiB, default 1024] [rounds, default 5]
#
# Two spans are compared. "Whole process" is each program from exec to exit: for the driver this
# includes reading the system's trusted roots (~130 ms here), which curl --cacert never does. The
# "download" span is the transfer alone (connection, TLS handshake, request, body): curl's own
# total, and the driver's time from downloadFile() to the end with the roots already read, as
# they are in the launcher. The nginx log records the TLS version and cipher each client agreed
# on; they are printed so that a difference there is seen, not hidden.
#
# PIN=1 runs nginx on CPU 0 and the clients on CPU 1 (needs 2 CPUs and taskset). On a machine
# with few cores shared by other work this gives steadier figures, and it compares the clients
# at the same CPU budget: the driver's network and main threads then share one core.
#
# Needs: cmake, ninja, Qt 5 development files, python3, openssl, curl, nginx, /usr/bin/time.
# Targets: downloader >= 0.9 x curl's throughput (median of the rounds); peak memory growth
# <= 32 MiB over idle.
set -euo pipefail

size_mib=${1:-1024}
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d /tmp/quillomat-download-bench.XXXXXX)
standin_pid="" nginx_pid=""

cleanup() {
  [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for tool in cmake ninja python3 openssl curl nginx /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (bash scripts/install-deps.sh bench installs it)"; exit 1; }
done

echo "== building the driver"
cmake -S "$here" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/build" >/dev/null
driver="$work/build/download_bench"

echo "== content: ${size_mib} MiB of random data"
mkdir -p "$work/content" "$work/out"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/content/big.bin"
printf 'x' >"$work/content/tiny.bin"
expected_size=$(stat -c %s "$work/content/big.bin")

echo "== service stand-in"
python3 "$root/tools/service-standin/standin.py" --port 0 --state-dir "$work/standin" \
  --content-dir "$work/content" >"$work/standin.log" 2>&1 &
standin_pid=$!
for _ in $(seq 100); do [ -s "$work/standin/port" ] && break; sleep 0.1; done
standin_port=$(cat "$work/standin/port")
ca="$work/standin/certs/ca.pem"

echo "== nginx on a free port, with the run's certificate"
nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx/logs"
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes 1;
daemon off;
error_log $work/nginx/logs/error.log warn;
pid $work/nginx/nginx.pid;
events { worker_connections 64; }
http {
  log_format tls '\$http_user_agent \$ssl_protocol \$ssl_cipher';
  access_log $work/nginx/logs/access.log tls;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  server {
    listen 127.0.0.1:$nginx_port ssl;
    ssl_certificate $work/standin/certs/server.pem;
    ssl_certificate_key $work/standin/certs/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $work/content;
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx/logs/start.log" &
nginx_pid=$!
for _ in $(seq 100); do curl -fsS --cacert "$ca" -o /dev/null "https://127.0.0.1:$nginx_port/tiny.bin" 2>/dev/null && break; sleep 0.1; done

pin_client=""
if [ "${PIN:-0}" = 1 ]; then
  command -v taskset >/dev/null || { echo "PIN=1 needs taskset"; exit 1; }
  for worker in $(pgrep -P "$(cat "$work/nginx/nginx.pid")"); do taskset -p -c 0 "$worker" >/dev/null; done
  pin_client="taskset -c 1"
  echo "== nginx pinned to CPU 0, clients to CPU 1"
fi

# One measured run: prints "<seconds> <peak KiB> <CPU seconds> <download span seconds>"; the
# program's own output is left in $work/run.out. Fails when the file is not complete.
measure() {
  local out="$1" span_of="$2"; shift 2
  rm -f "$out"
  $pin_client /usr/bin/time -f '%e %M %U %S' -o "$work/time.txt" "$@" >"$work/run.out" 2>"$work/run.err" || {
    cat "$work/run.err" >&2; return 1; }
  [ "$(stat -c %s "$out" 2>/dev/null || echo 0)" -eq "$expected_size" ] || {
    echo "incomplete download: $out" >&2; return 1; }
  rm -f "$out"
  awk -v span="$("$span_of")" '{print $1, $2, $3 + $4, span}' "$work/time.txt"
}
curl_span() { cat "$work/run.out"; }
ours_span() { sed -n 's/.* download=\([0-9]*\).*/\1/p' "$work/run.out" | awk '{print $1 / 1000}'; }

# The tools take turns, run after run, and which of curl and the downloader goes first alternates
# between rounds, so that load from elsewhere on the machine falls on both alike. Each round pairs
# one curl run with one downloader run from the same nginx; the ratio of the pair is the figure,
# and min/median/max over the rounds show how far the machine's drift reaches into it.
rounds="$work/rounds.txt"
: >"$rounds"
curl_from() { # port
  measure "$work/out/big.bin" curl_span curl -fsS --cacert "$ca" -o "$work/out/big.bin" \
    -w '%{time_total}' "https://127.0.0.1:$1/big.bin"
}
ours_from() { # port; keeps the driver's CPU per thread of its latest download
  measure "$work/out/big.bin" ours_span "$driver" "https://127.0.0.1:$1/big.bin" "$work/out"
  sed -n 's/^download_bench: thread CPU ms: //p' "$work/run.out" >"$work/threads.txt"
}

export QUILLOMAT_EXTRA_CA="$ca"
for run in $(seq "$runs"); do
  echo "== round $run of $runs: curl from the stand-in, then curl and DownLoadFileHttps from nginx"
  standin_line=$(curl_from "$standin_port")
  if [ $((run % 2)) -eq 1 ]; then
    curl_line=$(curl_from "$nginx_port")
    ours_line=$(ours_from "$nginx_port")
  else
    ours_line=$(ours_from "$nginx_port")
    curl_line=$(curl_from "$nginx_port")
  fi
  # round: stand-in curl, nginx curl and ours, each "<seconds> <peak KiB> <CPU s> <span s>"
  echo "$standin_line $curl_line $ours_line" >>"$rounds"
done

echo "== DownLoadFileHttps idle size (a one-byte download)"
$pin_client /usr/bin/time -f '%e %M %U %S' -o "$work/time.txt" "$driver" "https://127.0.0.1:$nginx_port/tiny.bin" "$work/out" >/dev/null
read -r _ idle_kib _ <"$work/time.txt"

python3 - "$rounds" "$size_mib" "$idle_kib" <<'PY'
import statistics, sys
rounds_path, mib, idle_kib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rounds = []
for line in open(rounds_path):
    v = [float(x) for x in line.split()]
    rounds.append({"standin": v[0:4], "curl": v[4:8], "ours": v[8:12]})

def spread(values, fmt="{:.2f}"):
    return "min " + fmt.format(min(values)) + ", median " + fmt.format(statistics.median(values)) + \
        ", max " + fmt.format(max(values))

print(f"\nsize {mib} MiB, {len(rounds)} paired rounds; whole process (exec to exit) and download span")
for name, label in (("standin", "curl from stand-in"), ("curl", "curl from nginx"), ("ours", "DownLoadFileHttps from nginx")):
    whole = [mib / r[name][0] for r in rounds]
    span = [mib / r[name][3] for r in rounds]
    peak = max(r[name][1] for r in rounds) / 1024
    cpu = statistics.median(r[name][2] for r in rounds)
    line = f"{label:29} whole {spread(whole, '{:.1f}')} MiB/s"
    if name != "standin":
        line += f"; download {spread(span, '{:.1f}')} MiB/s; peak {peak:.1f} MiB; median CPU {cpu:.2f} s"
    print(line)
print(f"DownLoadFileHttps idle peak {idle_kib / 1024:.1f} MiB")
faster = statistics.median(r["standin"][0] / r["curl"][0] for r in rounds)
print(f"\nnginx faster than the stand-in for curl: {'yes' if faster > 1 else 'NO'} (median {faster:.2f}x)")
whole_ratio = [r["curl"][0] / r["ours"][0] for r in rounds]
span_ratio = [r["curl"][3] / r["ours"][3] for r in rounds]
print(f"throughput ratio DownLoadFileHttps / curl, whole process, per round: {spread(whole_ratio)}"
      f"  (target: median >= 0.90: {'met' if statistics.median(whole_ratio) >= 0.9 else 'NOT met'})")
print(f"throughput ratio DownLoadFileHttps / curl, download span, per round: {spread(span_ratio)}"
      f"  (target: median >= 0.90: {'met' if statistics.median(span_ratio) >= 0.9 else 'NOT met'})")
growth = (max(r["ours"][1] for r in rounds) - idle_kib) / 1024
print(f"peak memory growth over idle: {growth:.1f} MiB  (target <= 32 MiB: {'met' if growth <= 32 else 'NOT met'})")
PY
echo "DownLoadFileHttps CPU per thread in its last download (ms): $(cat "$work/threads.txt" 2>/dev/null)"
echo "TLS agreed with nginx (client, version, cipher):"
sort -u "$work/nginx/logs/access.log" | sed 's/^/  /'
