#!/usr/bin/env bash
# Compress + verify through the services beside `zstd -6 -T1 && zstd -t && sha256sum` on the same
# files in the same run: a 400 MiB CSV (one frame) and a 1 GiB CSV (a three-chunk container). Prints wall time, peak RSS and the ratio to the zstd pipeline.
set -euo pipefail
build=${FENWA_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/fenwa_bench_XXXXXX"); trap 'rm -rf "$work"' EXIT
bench="$build/bench/bench_compression"
measure() {  # label command... -> "label wall_s rss_kib"
  local label=$1; shift
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" > "$work/out" 2>&1 || { cat "$work/out"; exit 1; }
  read -r wall rss < "$work/time"
  echo "$label $wall $rss"
  sed 's/^/    /' "$work/out"
}
for spec in "frame 419430400" "container 1073741824"; do
  set -- $spec
  f="$work/$1.csv"
  "$bench" generate "$f" "$2"
  mkdir -p "$work/out_$1"
  sync; cat "$f" > /dev/null
  ours=$(measure fenwa "$bench" run "$f" "$work/out_$1")
  rm -rf "$work/out_$1"/*
  peer=$(measure zstd sh -c "zstd -q -6 -T1 -f '$f' -o '$f.zst' && zstd -q -t '$f.zst' && sha256sum '$f' > /dev/null")
  zsize=$(stat -c %s "$f.zst"); size=$(stat -c %s "$f")
  rm -f "$f.zst"
  echo "== $1: $(numfmt --to=iec-i --suffix=B "$size")"
  echo "$ours"; echo "$peer"
  python3 - "$ours" "$peer" "$size" "$zsize" <<'PY'
import sys
o = sys.argv[1].split("\n")[0].split(); p = sys.argv[2].split("\n")[0].split()
size, zsize = int(sys.argv[3]), int(sys.argv[4])
print(f"   time ratio fenwa/zstd-pipeline: {float(o[1]) / float(p[1]):.2f}x   "
      f"peak RSS fenwa {int(o[2]) / 1024:.0f} MiB, zstd {int(p[2]) / 1024:.0f} MiB   zstd -6 ratio {size / zsize:.2f}")
PY
  rm -f "$f"
done
