#!/usr/bin/env bash
# The bridge exports exactly its seven functions; OpenZL, zstd and lz4 stay hidden.
set -euo pipefail
lib="$FENWA_BUILD_DIR/libfenwa_bridge.so"
got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVWi]$/ {print $3}' | sed 's/@.*//' | sort)
want=$(printf '%s\n' fenwa_compress fenwa_compressBound fenwa_compress_with_profile fenwa_decompress \
  fenwa_getDecompressedSize fenwa_train fenwa_version | sort)
if [ "$got" != "$want" ]; then
  echo "unexpected exports:"; diff <(echo "$want") <(echo "$got") || true; exit 1
fi
echo "exports ok"
