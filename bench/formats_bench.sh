#!/usr/bin/env bash
# CSV parsing, JSON writing and Parquet writing, one thread, beside pyarrow and
# DuckDB on the same generated CSV (default 200 MiB): formats_bench.sh [SIZE_MIB]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${FENWA_BUILD_DIR:-$here/../build}
python=${FENWA_PEER_PYTHON:-$here/../.venv-peers/bin/python}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
python3 "$here/formats_gen.py" "$work/input.csv" "${1:-200}"
echo "input: $(( $(stat -c %s "$work/input.csv") / 1048576 )) MiB CSV"
echo "--- fenwa"
"$build/bench/bench_formats" "$work/input.csv" "$work"
echo "--- peers"
"$python" "$here/formats_peers.py" "$work/input.csv" "$work"
