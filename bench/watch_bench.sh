#!/usr/bin/env bash
# Watch-folder reaction time beside inotifywait on the same folder: the watcher alone, then a watch
# folder running a compressOnly workflow.
#   bench/watch_bench.sh [FILES] [DEBOUNCE_MS]        (BENCH_DIR picks the scratch folder)
set -euo pipefail
build=${FENWA_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/fenwa_watch_bench_XXXXXX"); trap 'rm -rf "$work"' EXIT
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
"$build/bench/bench_watch" "$work" "${1:-20}" "${2:-1000}"
