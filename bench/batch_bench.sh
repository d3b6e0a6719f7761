#!/usr/bin/env bash
# A batch of N generated CSV files (default 100 x 50 MiB) compressed and proven by the batch
# runner, beside a loop of `zstd -6 -T1 f && zstd -t f.zst && sha256sum f` over the same files in
# the same run. Prints wall time, peak RSS and ratio of both.
#   bench/batch_bench.sh [N] [MiB]
set -euo pipefail
n=${1:-100}; mib=${2:-50}
build=${FENWA_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/fenwa_batch_bench_XXXXXX"); trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out" "$work/home"
"$build/bench/bench_compression" generate "$work/in/seed.csv" $((mib * 1048576))
for i in $(seq -w 1 "$n"); do
  # Each file differs in its first line, so no two inputs are identical.
  { echo "batch_file,$i"; cat "$work/in/seed.csv"; } > "$work/in/f$i.csv"
done
rm "$work/in/seed.csv"
total=$(du -cb "$work"/in/*.csv | tail -1 | cut -f1)
sync; cat "$work"/in/*.csv > /dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
XDG_DATA_HOME="$work/home" /usr/bin/time -f '%e %M' -o "$work/t_ours" \
  "$build/bench/bench_batch" "$work/in" "$work/out" > "$work/ours.txt"
ours_out=$(du -cb "$work"/out/*.zl | tail -1 | cut -f1)
rm -rf "$work/out"/*
/usr/bin/time -f '%e %M' -o "$work/t_zstd" sh -c '
  for f in "$1"/*.csv; do
    zstd -q -6 -T1 -f "$f" -o "$f.zst" && zstd -q -t "$f.zst" && sha256sum "$f" > /dev/null || exit 1
  done' sh "$work/in"
zstd_out=$(du -cb "$work"/in/*.zst | tail -1 | cut -f1)
read -r ow orss < "$work/t_ours"; read -r zw zrss < "$work/t_zstd"
cat "$work/ours.txt"
python3 - "$n" "$mib" "$total" "$ow" "$orss" "$ours_out" "$zw" "$zrss" "$zstd_out" <<'PY'
import sys
n, mib, total, ow, orss, oo, zw, zrss, zo = sys.argv[1:]
total, oo, zo = int(total), int(oo), int(zo)
print(f"{n} files x {mib} MiB ({total / 2**30:.2f} GiB)")
print(f"| run | wall s | peak RSS MiB | ratio |")
print(f"|---|---|---|---|")
print(f"| batch (compress + SHA-256 round trip) | {float(ow):.1f} | {int(orss) / 1024:.0f} | {total / oo:.2f} |")
print(f"| zstd -6 -T1 + zstd -t + sha256sum | {float(zw):.1f} | {int(zrss) / 1024:.0f} | {total / zo:.2f} |")
print(f"time ratio batch / zstd loop: {float(ow) / float(zw):.2f}x")
PY
