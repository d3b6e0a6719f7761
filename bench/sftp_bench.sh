#!/usr/bin/env bash
# Uploads one file to a loopback sshd through SftpUploader (bench_sftp) and through OpenSSH's sftp
# client, taking turns within each round; prints MB/s, peak RSS and CPU seconds (user + sys) of the
# client, and the CPU seconds of the server's session, then each client's median over the rounds.
#   bench/sftp_bench.sh [size-in-MiB] [rounds]      (after scripts/build)
# Rows: "fenwa" (one 64 KiB write at a time, each acknowledged before the next), "openssh-sftp"
# (its defaults: 64 requests of 32 KiB in flight) and "openssh-sftp -R 1" (one 64 KiB request at a
# time, the protocol fenwa speaks).
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${FENWA_BUILD_DIR:-build}/bench/bench_sftp
size_mib=${1:-1024}
rounds=${2:-3}
work=$(mktemp -d /tmp/fenwa_sftp_bench.XXXXXX)
sshd_pid=
cleanup() { [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

ssh-keygen -q -t ed25519 -N '' -C '' -f "$work/host"
ssh-keygen -q -t ed25519 -N '' -C '' -f "$work/client"
cp "$work/client.pub" "$work/authorized_keys"
mkdir -p "$work/home" "$work/data/fenwa"
[ "$(id -u)" = 0 ] && mkdir -p /run/sshd
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $port
HostKey $work/host
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
Subsystem sftp internal-sftp -d $work/home
CONF
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2> "$work/sshd.log" & sshd_pid=$!
for _ in $(seq 100); do grep -q 'Server listening' "$work/sshd.log" && break; sleep 0.1; done
echo "[127.0.0.1]:$port $(cat "$work/host.pub")" > "$work/data/fenwa/fenwa_sftp_known_hosts"
cp "$work/data/fenwa/fenwa_sftp_known_hosts" "$work/known_hosts"
head -c $((size_mib * 1048576)) /dev/urandom > "$work/data.bin"
user=$(id -un)

server_cpu() {  # CPU seconds of sshd's ended sessions so far
  awk -v hz="$(getconf CLK_TCK)" '{ print ($16 + $17) / hz }' "/proc/$sshd_pid/stat"
}
measure() {  # label command... -> one line of figures, also kept for the summary
  local label=$1; shift
  rm -f "$work/home/put.bin"
  local before; before=$(server_cpu)
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" > "$work/out" 2>&1 || { cat "$work/out"; return 1; }
  for _ in $(seq 50); do [ "$(server_cpu)" != "$before" ] && break; sleep 0.1; done  # the session is reaped
  [ "$(stat -c %s "$work/home/put.bin")" = $((size_mib * 1048576)) ] || { echo "$label: wrong size"; return 1; }
  read -r secs rss usr sys < "$work/time"
  awk -v l="$label" -v s="$secs" -v r="$rss" -v u="$usr" -v y="$sys" -v mib="$size_mib" -v b="$before" -v a="$(server_cpu)" \
    'BEGIN { printf "%-20s %8.1f MB/s  peak RSS %7.1f MiB  CPU %6.2f s  server CPU %6.2f s\n", l, mib * 1.048576 / s, r / 1024, u + y, a - b }' \
    | tee -a "$work/results"
}
cat > "$work/sftp_put" <<PUT
#!/bin/sh
# OpenSSH's client putting the file; extra sftp options in "\$@"
echo "put $work/data.bin put.bin" | sftp -q -b - "\$@" -i "$work/client" -P "$port" -o BatchMode=yes \\
  -o UserKnownHostsFile="$work/known_hosts" -o GlobalKnownHostsFile=/dev/null -F /dev/null "$user@127.0.0.1"
PUT
chmod +x "$work/sftp_put"

echo "upload of $size_mib MiB to sshd on 127.0.0.1 (OpenSSH $(ssh -V 2>&1 | cut -d, -f1)), $rounds rounds"
for round in $(seq "$rounds"); do
  measure fenwa env XDG_DATA_HOME="$work/data" "$bench" "$work/data.bin" put.bin 127.0.0.1 "$port" "$user" "$work/client"
  measure openssh-sftp "$work/sftp_put"
  measure "openssh-sftp -R 1" "$work/sftp_put" -R 1 -B 65536
done
echo "median of $rounds rounds (MB = 10^6 bytes):"
awk '{ k = $0; sub(/ +[0-9.]+ MB\/s.*/, "", k); if (!(k in n)) order[++m] = k;
       n[k]++; mbs[k, n[k]] = $(NF - 12); rss[k, n[k]] = $(NF - 8); cpu[k, n[k]] = $(NF - 5); srv[k, n[k]] = $(NF - 1) }
     function median(a, k, c,   i, j, t, v) { for (i = 1; i <= c; i++) v[i] = a[k, i];
       for (i = 1; i <= c; i++) for (j = i + 1; j <= c; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
       return c % 2 ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2 }
     END { for (i = 1; i <= m; i++) { k = order[i];
       printf "%-20s %8.1f MB/s  peak RSS %7.1f MiB  CPU %6.2f s  server CPU %6.2f s\n", k, median(mbs, k, n[k]),
              median(rss, k, n[k]), median(cpu, k, n[k]), median(srv, k, n[k]) }
       for (i = 2; i <= m; i++) printf "ratio fenwa / %s: %.2f\n", order[i], median(mbs, order[1], n[order[1]]) / median(mbs, order[i], n[order[i]]) }' \
  "$work/results"
