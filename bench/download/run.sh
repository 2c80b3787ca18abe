#!/usr/bin/env bash
# Download benchmark, run by hand: one large file over HTTPS on loopback, fetched by the
# launcher's downloader (DownLoadFileHttps) and by curl from the same nginx server in the same
# run. Prints the throughput ratio and the peak memory of each, and the downloader's peak
# memory growth over its own idle size (the same program fetching a tiny file).
#
#   bench/download/run.sh [size in MiB, default 1024] [runs per tool, default 3]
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
# Targets: downloader >= 0.9 x curl's throughput; peak memory growth <= 32 MiB over idle.
set -euo pipefail

size_mib=${1:-1024}
runs=${2:-3}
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

# The tools take turns, run after run, so that load from elsewhere on the machine falls on all
# of them alike; each keeps its fastest time and the largest peak memory seen.
declare -A best_s peak_kib best_cpu best_span
record() { # name "<seconds> <peak KiB> <CPU seconds> <download span seconds>"
  local s kib cpu span
  read -r s kib cpu span <<<"$2"
  if [ -z "${best_s[$1]:-}" ] || awk "BEGIN{exit !($s < ${best_s[$1]})}"; then best_s[$1]=$s; fi
  if [ -z "${best_span[$1]:-}" ] || awk "BEGIN{exit !($span < ${best_span[$1]})}"; then
    best_span[$1]=$span
    [ "$1" = ours ] && sed -n 's/^download_bench: thread CPU ms: //p' "$work/run.out" >"$work/threads.txt"
  fi
  if [ -z "${best_cpu[$1]:-}" ] || awk "BEGIN{exit !($cpu < ${best_cpu[$1]})}"; then best_cpu[$1]=$cpu; fi
  [ "$kib" -gt "${peak_kib[$1]:-0}" ] && peak_kib[$1]=$kib
  return 0
}
curl_from() { # port
  measure "$work/out/big.bin" curl_span curl -fsS --cacert "$ca" -o "$work/out/big.bin" \
    -w '%{time_total}' "https://127.0.0.1:$1/big.bin"
}

export QUILLOMAT_EXTRA_CA="$ca"
for run in $(seq "$runs"); do
  echo "== run $run of $runs: curl from the stand-in, curl from nginx, DownLoadFileHttps from nginx"
  record standin "$(curl_from "$standin_port")"
  record curl "$(curl_from "$nginx_port")"
  record ours "$(measure "$work/out/big.bin" ours_span "$driver" "https://127.0.0.1:$nginx_port/big.bin" "$work/out")"
done
curl_standin_s=${best_s[standin]}
curl_s=${best_s[curl]} curl_kib=${peak_kib[curl]}
ours_s=${best_s[ours]} ours_kib=${peak_kib[ours]}
echo "== DownLoadFileHttps idle size (a one-byte download)"
$pin_client /usr/bin/time -f '%e %M %U %S' -o "$work/time.txt" "$driver" "https://127.0.0.1:$nginx_port/tiny.bin" "$work/out" >/dev/null
read -r _ idle_kib <"$work/time.txt"

awk -v mib="$size_mib" -v cs="$curl_standin_s" -v c="$curl_s" -v o="$ours_s" \
    -v cd="${best_span[curl]}" -v od="${best_span[ours]}" \
    -v ck="$curl_kib" -v ok="$ours_kib" -v ik="$idle_kib" \
    -v ccpu="${best_cpu[curl]}" -v ocpu="${best_cpu[ours]}" 'BEGIN {
  printf "\nsize                         %d MiB, best of runs; whole process (download span)\n", mib
  printf "curl from stand-in           %8.1f MiB/s  (%.2f s)\n", mib / cs, cs
  printf "curl from nginx              %8.1f MiB/s  (%.2f s)  download %8.1f MiB/s (%.2f s)  peak %.1f MiB  CPU %.2f s\n", mib / c, c, mib / cd, cd, ck / 1024, ccpu
  printf "DownLoadFileHttps from nginx %8.1f MiB/s  (%.2f s)  download %8.1f MiB/s (%.2f s)  peak %.1f MiB  CPU %.2f s\n", mib / o, o, mib / od, od, ok / 1024, ocpu
  printf "DownLoadFileHttps idle                                 peak %.1f MiB\n", ik / 1024
  printf "\nnginx faster than stand-in for curl: %s (%.2fx)\n", (c < cs ? "yes" : "NO"), cs / c
  ratio = c / o
  span_ratio = cd / od
  growth = (ok - ik) / 1024
  printf "throughput ratio DownLoadFileHttps / curl, whole process: %.2f  (target >= 0.90: %s)\n", ratio, (ratio >= 0.9 ? "met" : "NOT met")
  printf "throughput ratio DownLoadFileHttps / curl, download span: %.2f  (target >= 0.90: %s)\n", span_ratio, (span_ratio >= 0.9 ? "met" : "NOT met")
  printf "peak memory growth over idle: %.1f MiB  (target <= 32 MiB: %s)\n", growth, (growth <= 32 ? "met" : "NOT met")
}'
echo "DownLoadFileHttps CPU per thread in its fastest download (ms): $(cat "$work/threads.txt" 2>/dev/null)"
echo "TLS agreed with nginx (client, version, cipher):"
sort -u "$work/nginx/logs/access.log" | sed 's/^/  /'
