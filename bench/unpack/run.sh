#!/usr/bin/env bash
# Unpacking benchmark, run by hand: a large ZIP package unpacked by the launcher's SafeUnpacker
# and by bsdtar -xf (the same libarchive, with its default refusal of ".." and absolute names) in
# the same run, into the same file system. Two packages: one with a single huge entry, one with
# many 1 MiB entries. Prints each tool's time per run, the throughput ratio (best of the runs),
# SafeUnpacker's peak memory growth over its size just before unpacking, and the longest time the
# main thread's event loop went without running while the package was unpacked on the worker
# thread, as the launcher does it; bsdtar's peak resident size comes from GNU time.
#
#   bench/unpack/run.sh [content size in MiB, default 500] [runs per tool, default 3]
#
# Needs: cmake, ninja, Qt 5 development files, libarchive-dev, python3, bsdtar
# (libarchive-tools), /usr/bin/time. Targets: >= 0.95 x bsdtar's throughput; peak memory growth
# <= 16 MiB whatever the entry size; main-thread stall <= 50 ms.
set -euo pipefail

size_mib=${1:-500}
runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/quillomat-unpack-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

for tool in cmake ninja python3 bsdtar /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (bash scripts/install-deps.sh bench installs it)"; exit 1; }
done

cmake -S "$here" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/build" >/dev/null
driver="$work/build/unpack_bench"

seconds_of() { # GNU time -f %e output, last line of the file
  tail -n 1 "$1"
}

for layout in "one-entry:0" "1MiB-entries:1"; do
  name=${layout%%:*} entry=${layout##*:}
  package="$work/$name.zip"
  python3 "$here/makepackage.py" "$package" "$size_mib" "$entry"
  echo "== $name: $(du -m "$package" | cut -f1) MiB package, $size_mib MiB content"
  best_ours=999999 best_bsdtar=999999 worst_growth=0 bsdtar_rss=0 worst_stall=0
  for run in $(seq "$runs"); do
    rm -rf "$work/out" && mkdir "$work/out" && sync
    /usr/bin/time -f "%M %e" -o "$work/time" bsdtar -xf "$package" -C "$work/out"
    read -r rss secs <"$work/time"
    rm -rf "$work/out" && mkdir "$work/out" && sync
    line=$("$driver" "$package" "$work/out")
    ours=$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$line")
    growth=$(sed -E 's/.*growth_kib=([0-9-]+).*/\1/' <<<"$line")
    stall=$(sed -E 's/.*gui_stall_ms=([0-9.]+).*/\1/' <<<"$line")
    echo "run $run: bsdtar ${secs}s (peak ${rss} KiB), SafeUnpacker ${ours}s (growth ${growth} KiB, main-thread stall ${stall} ms)"
    best_bsdtar=$(python3 -c "print(min($best_bsdtar, $secs))")
    best_ours=$(python3 -c "print(min($best_ours, $ours))")
    worst_growth=$(( growth > worst_growth ? growth : worst_growth ))
    bsdtar_rss=$(( rss > bsdtar_rss ? rss : bsdtar_rss ))
    worst_stall=$(python3 -c "print(max($worst_stall, $stall))")
  done
  python3 - "$best_bsdtar" "$best_ours" "$worst_growth" "$bsdtar_rss" "$size_mib" "$worst_stall" <<'PY'
import sys
bsdtar, ours, growth, rss, size = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
stall = float(sys.argv[6])
print("best: bsdtar %.0f MiB/s, SafeUnpacker %.0f MiB/s, throughput ratio %.2f (target >= 0.95)"
      % (size / bsdtar, size / ours, bsdtar / ours))
print("SafeUnpacker peak memory growth %.1f MiB (target <= 16); bsdtar peak resident %.1f MiB"
      % (growth / 1024, rss / 1024))
print("longest main-thread stall while unpacking %.1f ms (target <= 50)" % stall)
PY
done
rm -rf "$work/out"
