#!/usr/bin/env bash
# Bridge speed and ratio beside zstd -3 and -6 (one thread) on the same generated inputs.
set -euo pipefail
build=${FENWA_BUILD_DIR:-$(dirname "$0")/../build}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
python3 "$(dirname "$0")/gen_inputs.py" "$work"
"$build/bench/bench_bridge" "$work/csv" "$work/json" "$work/binary"
echo
printf '%-12s %6s %7s %10s %12s\n' input level ratio "comp MB/s" "decomp MB/s"
for f in csv json binary; do
  size=$(stat -c %s "$work/$f")
  for lvl in 3 6; do
    s=$(date +%s.%N); zstd -q -T1 -$lvl -f "$work/$f" -o "$work/$f.zst"; e=$(date +%s.%N)
    ds=$(date +%s.%N); zstd -q -d -f "$work/$f.zst" -o /dev/null; de=$(date +%s.%N)
    csize=$(stat -c %s "$work/$f.zst")
    python3 -c "s=$size;c=$csize;print(f'%-12s %6s %7.2f %10.1f %12.1f'%('$f','-$lvl',s/c,s/1048576/($e-$s),s/1048576/($de-$ds)))"
  done
done
