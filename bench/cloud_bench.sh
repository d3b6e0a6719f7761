#!/usr/bin/env bash
# 1 GiB uploads through the same loopback peers (behind the same TLS front) by our uploaders and
# by rclone, one transfer at a time with the same part size; prints MB/s, peak RSS and CPU seconds.
#   bench/cloud_bench.sh [size-in-MiB]      (after scripts/build)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
py=$src/.venv-peers/bin/python
bench=${FENWA_BUILD_DIR:-build}/bench/bench_cloud_upload
size_mib=${1:-1024}
work=$(mktemp -d /tmp/fenwa_cloud_bench.XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=bench-ca \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=peer \
  -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:*.blob.core.windows.net\n' > "$work/ext.cnf"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 1 \
  -extfile "$work/ext.cnf" -out "$work/server.pem" 2>/dev/null
head -c $((size_mib * 1048576)) /dev/urandom > "$work/data.bin"

free_port() { "$py" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 200); do (echo > /dev/tcp/127.0.0.1/$1) 2>/dev/null && return 0; sleep 0.1; done; return 1; }
start_proxy() {  # upstream-port name -> sets the variable `name` to the TLS port
  "$py" "$src/tests/peers/fault_proxy.py" --ignore-stdin --upstream "127.0.0.1:$1" --cert "$work/server.pem" \
    --key "$work/server.key" > "$work/proxy.$2" 2>&1 & pids+=($!)
  for _ in $(seq 100); do grep -q READY "$work/proxy.$2" && break; sleep 0.1; done
  printf -v "$2" '%s' "$(awk '/READY/ {print $2}' "$work/proxy.$2")"
}
measure() {  # label command... -> one line of figures
  local label=$1; shift
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" > "$work/out" 2>&1 || { cat "$work/out"; return 1; }
  read -r secs rss user sys < "$work/time"
  awk -v l="$label" -v s="$secs" -v r="$rss" -v u="$user" -v y="$sys" -v mib="$size_mib" \
    'BEGIN { printf "%-22s %8.1f MB/s  peak RSS %7.1f MiB  CPU %6.2f s\n", l, mib / s, r / 1024, u + y }'
}

echo "upload of $size_mib MiB, one transfer, loopback peers behind one TLS front"

# S3: moto with signature checks; both clients path-style on the proxy, 8 MiB parts.
s3port=$(free_port)
"$py" -m moto.server -H 127.0.0.1 -p "$s3port" > "$work/moto.log" 2>&1 & pids+=($!)
wait_port "$s3port"
keys=$("$py" tests/peers/moto_tool.py setup "http://127.0.0.1:$s3port")
ak=$("$py" -c 'import json,sys; print(json.loads(sys.argv[1])["accessKey"])' "$keys")
sk=$("$py" -c 'import json,sys; print(json.loads(sys.argv[1])["secretKey"])' "$keys")
start_proxy "$s3port" s3tls
measure "S3 fenwa" "$bench" s3 "$work/data.bin" bench/fenwa.bin "$work/ca.pem" -- \
  accessKey="$ak" secretKey="$sk" region=us-east-1 bucket=fenwa-uploads endpoint="127.0.0.1:$s3tls"
measure "S3 rclone" env -u AWS_CA_BUNDLE SSL_CERT_FILE="$work/ca.pem" rclone copyto "$work/data.bin" :s3:fenwa-uploads/bench/rclone.bin --s3-provider Other \
  --s3-endpoint "https://127.0.0.1:$s3tls" --s3-access-key-id "$ak" --s3-secret-access-key "$sk" \
  --s3-region us-east-1 --s3-force-path-style --s3-chunk-size 8M --s3-upload-concurrency 1 \
  --s3-upload-cutoff 100M --s3-disable-checksum --transfers 1

# Azure: Azurite; 4 MiB blocks, one at a time.
azport=$(free_port)
tests/peers/node_modules/.bin/azurite-blob --blobHost 127.0.0.1 --blobPort "$azport" --inMemoryPersistence \
  --disableTelemetry --skipApiVersionCheck > "$work/azurite.log" 2>&1 & pids+=($!)
wait_port "$azport"
"$py" tests/peers/azure_tool.py setup "http://127.0.0.1:$azport"
sas=$("$py" tests/peers/azure_tool.py sas "http://127.0.0.1:$azport" fenwa-uploads full)
start_proxy "$azport" aztls
measure "Azure fenwa" "$bench" azure "$work/data.bin" bench/fenwa.bin "$work/ca.pem" \
  "devstoreaccount1.blob.core.windows.net=127.0.0.1:$aztls" -- account=devstoreaccount1 container=fenwa-uploads sasToken="$sas"
measure "Azure rclone" env -u AWS_CA_BUNDLE SSL_CERT_FILE="$work/ca.pem" rclone copyto "$work/data.bin" :azureblob:fenwa-uploads/bench/rclone.bin \
  --azureblob-sas-url "https://127.0.0.1:$aztls/devstoreaccount1/fenwa-uploads?$sas" --azureblob-chunk-size 4M \
  --azureblob-upload-concurrency 1 --azureblob-upload-cutoff 64M --transfers 1
