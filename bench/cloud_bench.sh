#!/usr/bin/env bash
# Uploads through the same loopback peers by our uploaders and by other clients, one transfer at a
# time with the same part size; prints MB/s, peak RSS and CPU seconds (user + sys) of each client.
#   bench/cloud_bench.sh [size-in-MiB] [rounds]      (after scripts/build and scripts/setup)
# FENWA_BENCH_BASELINE=<another build's bench_cloud_upload> adds its S3 rows as "fenwa-base".
# S3 runs against moto (plain HTTP, and behind the TLS front) and MinIO (plain HTTP and its own TLS)
# at one protocol for every client: 8 MiB parts, one request at a time, unsigned payload, no
# checksums, no "Expect: 100-continue" (rclone still hashes each part).
# The clients take turns within each round, so a busy machine slows all of them alike; the summary
# gives each client's median over the rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
py=$src/.venv-peers/bin/python
aws=$src/.venv-bench/bin/aws
bench=${FENWA_BUILD_DIR:-build}/bench/bench_cloud_upload
size_mib=${1:-1024}
rounds=${2:-3}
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
measure() {  # label command... -> one line of figures, also kept for the summary
  local label=$1; shift
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" > "$work/out" 2>&1 || { cat "$work/out"; return 1; }
  read -r secs rss user sys < "$work/time"
  awk -v l="$label" -v s="$secs" -v r="$rss" -v u="$user" -v y="$sys" -v mib="$size_mib" \
    'BEGIN { printf "%-24s %8.1f MB/s  peak RSS %7.1f MiB  CPU %6.2f s\n", l, mib * 1.048576 / s, r / 1024, u + y }' \
    | tee -a "$work/results"
}
summary() {
  echo "median of $rounds rounds (MB = 10^6 bytes):"
  awk '{ k = $0; sub(/ +[0-9.]+ MB\/s.*/, "", k); if (!(k in n)) order[++m] = k;
         n[k]++; mbs[k, n[k]] = $(NF - 8); rss[k, n[k]] = $(NF - 4); cpu[k, n[k]] = $(NF - 1) }
       function median(a, k, c,   i, j, t, v) { for (i = 1; i <= c; i++) v[i] = a[k, i];
         for (i = 1; i <= c; i++) for (j = i + 1; j <= c; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
         return c % 2 ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2 }
       END { for (i = 1; i <= m; i++) { k = order[i];
         printf "%-24s %8.1f MB/s  peak RSS %7.1f MiB  CPU %6.2f s\n", k, median(mbs, k, n[k]), median(rss, k, n[k]), median(cpu, k, n[k]) } }' \
    "$work/results"
}

echo "upload of $size_mib MiB, one transfer at a time, loopback peers; $rounds rounds"

cat > "$work/aws.config" <<CONF
[default]
region = us-east-1
request_checksum_calculation = when_required
response_checksum_validation = when_required
s3 =
  addressing_style = path
  payload_signing_enabled = false
  multipart_threshold = 100MB
  multipart_chunksize = 8MB
  max_concurrent_requests = 1
[plugins]
no_expect = aws_no_expect
CONF
s3_round() {  # peer plain-endpoint tls-endpoint access-key secret-key: every client once over each
  local peer=$1 plain=$2 tls=$3 ak=$4 sk=$5 scheme url ca ours program
  local aws_env=(env PYTHONPATH="$src/bench" AWS_CONFIG_FILE="$work/aws.config" AWS_SHARED_CREDENTIALS_FILE=/dev/null
                 AWS_ACCESS_KEY_ID="$ak" AWS_SECRET_ACCESS_KEY="$sk")
  for scheme in http tls; do
    if [ $scheme = http ]; then url=http://$plain; ca=-; else url=https://$tls; ca=$work/ca.pem; fi
    for ours in fenwa ${FENWA_BENCH_BASELINE:+fenwa-base}; do
      program=$bench
      [ $ours = fenwa-base ] && program=$FENWA_BENCH_BASELINE
      if [ $scheme = http ]; then
        measure "$peer $scheme $ours" "$program" s3-plain "$work/data.bin" bench/fenwa.bin - -- \
          accessKey="$ak" secretKey="$sk" region=us-east-1 bucket=fenwa-uploads endpoint="$plain"
      else
        measure "$peer $scheme $ours" "$program" s3 "$work/data.bin" bench/fenwa.bin "$ca" -- \
          accessKey="$ak" secretKey="$sk" region=us-east-1 bucket=fenwa-uploads endpoint="$tls"
      fi
    done
    measure "$peer $scheme boto3" "$py" bench/boto3_upload.py "$url" "$ca" "$ak" "$sk" fenwa-uploads \
      bench/boto3.bin "$work/data.bin"
    if [ -x "$aws" ]; then
      measure "$peer $scheme aws cli" "${aws_env[@]}" "$aws" s3 cp --only-show-errors --endpoint-url "$url" \
        $([ $scheme = tls ] && echo --ca-bundle "$ca") "$work/data.bin" s3://fenwa-uploads/bench/aws.bin
    fi
    # A key of its own per run: rclone skips a copy it finds already made.
    measure "$peer $scheme rclone" env -u AWS_CA_BUNDLE SSL_CERT_FILE="$work/ca.pem" rclone copyto "$work/data.bin" \
      ":s3:fenwa-uploads/bench/rclone-$round-$scheme.bin" --s3-provider Other --s3-endpoint "$url" --s3-access-key-id "$ak" \
      --s3-secret-access-key "$sk" --s3-region us-east-1 --s3-force-path-style --s3-chunk-size 8M \
      --s3-upload-concurrency 1 --s3-upload-cutoff 100M --s3-disable-checksum --transfers 1
  done
}

# S3 on moto with signature checks: plain HTTP, and behind the TLS front.
s3port=$(free_port)
"$py" -m moto.server -H 127.0.0.1 -p "$s3port" > "$work/moto.log" 2>&1 & pids+=($!)
wait_port "$s3port"
keys=$("$py" tests/peers/moto_tool.py setup "http://127.0.0.1:$s3port")
ak=$("$py" -c 'import json,sys; print(json.loads(sys.argv[1])["accessKey"])' "$keys")
sk=$("$py" -c 'import json,sys; print(json.loads(sys.argv[1])["secretKey"])' "$keys")
start_proxy "$s3port" s3tls
for round in $(seq "$rounds"); do
  echo "round $round"
  s3_round moto "127.0.0.1:$s3port" "127.0.0.1:$s3tls" "$ak" "$sk"
done

# S3 on MinIO (when scripts/setup built it): one server over plain HTTP, one with its own TLS.
minio=${FENWA_MINIO:-tests/peers/bin/minio}
if [ -x "$minio" ]; then
  mkdir -p "$work/minio-certs" "$work/minio-plain" "$work/minio-tls"
  cp "$work/server.pem" "$work/minio-certs/public.crt"
  cp "$work/server.key" "$work/minio-certs/private.key"
  mport=$(free_port)
  mtls=$(free_port)
  menv=(env MINIO_ROOT_USER=fenwa-bench MINIO_ROOT_PASSWORD=fenwa-bench-secret MINIO_BROWSER=off MINIO_UPDATE=off)
  "${menv[@]}" "$minio" server --quiet --address "127.0.0.1:$mport" --certs-dir "$work/minio-certs-none" \
    "$work/minio-plain" > "$work/minio-plain.log" 2>&1 & pids+=($!)
  "${menv[@]}" "$minio" server --quiet --address "127.0.0.1:$mtls" --certs-dir "$work/minio-certs" \
    "$work/minio-tls" > "$work/minio-tls.log" 2>&1 & pids+=($!)
  wait_port "$mport"
  wait_port "$mtls"
  for url in "http://127.0.0.1:$mport" "https://127.0.0.1:$mtls"; do
    for _ in $(seq 100); do
      "$py" -c 'import sys, boto3; boto3.client("s3", endpoint_url=sys.argv[1], verify=sys.argv[2],
          aws_access_key_id="fenwa-bench", aws_secret_access_key="fenwa-bench-secret",
          region_name="us-east-1").create_bucket(Bucket="fenwa-uploads")' "$url" "$work/ca.pem" 2>/dev/null && break
      sleep 0.2
    done
  done
  for round in $(seq "$rounds"); do
    echo "round $round"
    s3_round minio "127.0.0.1:$mport" "127.0.0.1:$mtls" fenwa-bench fenwa-bench-secret
  done
fi

# Azure: Azurite behind the TLS front; 4 MiB blocks, one at a time.
azport=$(free_port)
tests/peers/node_modules/.bin/azurite-blob --blobHost 127.0.0.1 --blobPort "$azport" --inMemoryPersistence \
  --disableTelemetry --skipApiVersionCheck > "$work/azurite.log" 2>&1 & pids+=($!)
wait_port "$azport"
"$py" tests/peers/azure_tool.py setup "http://127.0.0.1:$azport"
sas=$("$py" tests/peers/azure_tool.py sas "http://127.0.0.1:$azport" fenwa-uploads full)
start_proxy "$azport" aztls
for round in $(seq "$rounds"); do
  echo "round $round"
  measure "Azure tls fenwa" "$bench" azure "$work/data.bin" bench/fenwa.bin "$work/ca.pem" \
    "devstoreaccount1.blob.core.windows.net=127.0.0.1:$aztls" -- account=devstoreaccount1 container=fenwa-uploads sasToken="$sas"
  measure "Azure tls rclone" env -u AWS_CA_BUNDLE SSL_CERT_FILE="$work/ca.pem" rclone copyto "$work/data.bin" ":azureblob:fenwa-uploads/bench/rclone-$round.bin" \
    --azureblob-sas-url "https://127.0.0.1:$aztls/devstoreaccount1/fenwa-uploads?$sas" --azureblob-chunk-size 4M \
    --azureblob-upload-concurrency 1 --azureblob-upload-cutoff 64M --transfers 1
done
summary
