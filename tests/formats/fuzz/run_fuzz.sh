#!/usr/bin/env bash
# Runs one fuzz target for a bounded time over a copy of its seed corpus.
# usage: run_fuzz.sh TARGET_BINARY SEED_DIR SECONDS
# A failing input is kept under $FENWA_BUILD_DIR/fuzz-artifacts (or the temp folder).
set -uo pipefail
binary=$1 seeds=$2 seconds=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/fenwa_fuzz_XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
cp "$seeds"/* "$work/corpus/" 2>/dev/null || true
artifacts=${FENWA_BUILD_DIR:-${TMPDIR:-/tmp}}/fuzz-artifacts
mkdir -p "$artifacts"
# A crash, a leak, an allocation above 512 MiB or a run above 2 GiB RSS fails the test.
"$binary" -max_total_time="$seconds" -malloc_limit_mb=512 -rss_limit_mb=2048 -timeout=10 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/$(basename "$binary")-" \
  "$work/corpus" > "$work/log" 2>&1
rc=$?
if [ $rc -ne 0 ]; then grep -v '^#[0-9]' "$work/log" | head -60; else tail -8 "$work/log"; fi
exit $rc
