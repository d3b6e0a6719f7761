"""The cloud peers of the journeys, each on 127.0.0.1 behind the TLS front (tests/peers/fault_proxy.py)
with a test certificate authority that fenwa trusts through SSL_CERT_FILE:

  s3      moto's S3 server with signature checks on, reached through the public AWS host names or
          as an endpoint (s3_endpoint)
  gcs     the loopback JSON API and token server (tests/peers/gcs_fake.py) with a service account
  azure   Azurite, with an account SAS made by the Azure SDK
  gdrive  the loopback Drive (tests/peers/drive_fake.py), named by the deployment settings; the
          "browser" that the sign-in opens is a small script that follows the consent page
  sftp    OpenSSH's sshd, key login for the current user

The public host names reach the peers through journey_host_routes.so, preloaded into fenwa (see
host_routes.c). `env()` gives what fenwa needs; each peer tells what it stored (size, SHA-256)."""

import hashlib
import json
import os
import pwd
import queue
import socket
import stat
import subprocess
import threading
import time
import urllib.request

from journey import BUILD_DIR, SANITIZED, SOURCE_DIR, JourneyFailure

PEERS = os.path.join(SOURCE_DIR, "tests", "peers")
PEER_PYTHON = os.environ.get("FENWA_PEER_PYTHON", os.path.join(SOURCE_DIR, ".venv-peers", "bin", "python"))
BUCKET = "fenwa-uploads"
S3_HOSTS = ["s3.amazonaws.com", "s3.us-east-1.amazonaws.com", BUCKET + ".s3.amazonaws.com",
            BUCKET + ".s3.us-east-1.amazonaws.com"]
AZURE_ACCOUNT = "devstoreaccount1"
DRIVE_CLIENT_ID = "fenwa-journey.apps.example"
DRIVE_CLIENT_SECRET = "journey-client-secret-9f2c"
GCS_EMAIL = "uploader@fenwa-journey.iam.gserviceaccount.com"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(args, **kw):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120, **kw)
    if done.returncode != 0:
        raise JourneyFailure(f"{' '.join(args[:3])} failed: {done.stderr.strip()[-400:]}")
    return done.stdout


class Process:
    """A peer process whose merged output is read until a line holding `ready` appears."""

    def __init__(self, args, ready, env=None, timeout=60):
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.PIPE,
                                     text=True, env=dict(os.environ, **(env or {})), start_new_session=True)
        lines = queue.Queue()
        self.output = []

        def pump():
            for line in self.proc.stdout:
                self.output.append(line)
                lines.put(line)
            lines.put(None)

        threading.Thread(target=pump, daemon=True).start()
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = lines.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                line = None
            if line is None or time.monotonic() > deadline:
                raise JourneyFailure(f"{os.path.basename(args[0])} did not get ready:\n" + "".join(self.output[-20:]))
            if ready in line:
                self.ready_line = line.strip()
                return

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
            except OSError:
                pass
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)


class CloudPeers:
    def __init__(self, workdir):
        self.dir = workdir
        self.processes = []
        self.routes = {}
        self.extra_env = {}
        self._make_ca()

    # --- shared pieces

    def _make_ca(self):
        d = self.dir
        self.ca = os.path.join(d, "ca.pem")
        self.cert, self.key = os.path.join(d, "server.pem"), os.path.join(d, "server.key")
        run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-days", "2", "-subj", "/CN=Fenwa Journey CA", "-keyout", os.path.join(d, "ca.key"), "-out", self.ca])
        run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
             "/CN=peer", "-keyout", self.key, "-out", os.path.join(d, "server.csr")])
        names = ["IP:127.0.0.1", "DNS:localhost"] + ["DNS:" + h for h in S3_HOSTS] + [
            "DNS:*.blob.core.windows.net", "DNS:storage.googleapis.com", "DNS:oauth2.googleapis.com"]
        with open(os.path.join(d, "ext.cnf"), "w") as f:
            f.write("subjectAltName=" + ",".join(names) + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        run(["openssl", "x509", "-req", "-in", os.path.join(d, "server.csr"), "-CA", self.ca, "-CAkey",
             os.path.join(d, "ca.key"), "-CAcreateserial", "-days", "2", "-extfile", os.path.join(d, "ext.cnf"),
             "-out", self.cert])

    def _start(self, args, ready, env=None):
        p = Process(args, ready, env)
        self.processes.append(p)
        return p

    def _tls_front(self, upstream_port, hosts=()):
        p = self._start([PEER_PYTHON, os.path.join(PEERS, "fault_proxy.py"), "--upstream", f"127.0.0.1:{upstream_port}",
                         "--cert", self.cert, "--key", self.key], "READY")
        tls_port = int(p.ready_line.split()[1])
        for h in hosts:
            self.routes[h] = tls_port
        return tls_port

    def env(self):
        """What fenwa needs to reach the started peers."""
        env = {"SSL_CERT_FILE": self.ca, **self.extra_env}
        if self.routes:
            env["LD_PRELOAD"] = os.path.join(BUILD_DIR, "journey_host_routes.so")
            env["FENWA_JOURNEY_ROUTES"] = ",".join(f"{h}={p}" for h, p in self.routes.items())
            if SANITIZED:
                # The routes library is built plain and preloaded before the sanitizer runtime.
                env["ASAN_OPTIONS"] = ":".join(o for o in (os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0") if o)
        return env

    def stop(self):
        for p in reversed(self.processes):
            p.stop()
        self.processes.clear()

    # --- S3: moto

    def start_s3(self):
        port = free_port()
        self._start([PEER_PYTHON, "-m", "moto.server", "-H", "127.0.0.1", "-p", str(port)], "Running on",
                    {"MOTO_PORT": str(port)})
        self.s3_plain = f"http://127.0.0.1:{port}"
        keys = json.loads(run([PEER_PYTHON, os.path.join(PEERS, "moto_tool.py"), "setup", self.s3_plain]))
        self.s3_access, self.s3_secret = keys["accessKey"], keys["secretKey"]
        self.s3_endpoint = f"127.0.0.1:{self._tls_front(port, S3_HOSTS)}"

    def s3_object(self, key):
        return json.loads(run([PEER_PYTHON, os.path.join(PEERS, "moto_tool.py"), "object", self.s3_plain,
                               self.s3_access, self.s3_secret, BUCKET, key]))

    def s3_fetch(self, prefix, folder):
        """Downloads every object under the prefix into the folder, each by its last name; their keys."""
        return json.loads(run([PEER_PYTHON, os.path.join(PEERS, "moto_tool.py"), "fetch", self.s3_plain,
                               self.s3_access, self.s3_secret, BUCKET, prefix, folder]))

    # --- GCS: gcs_fake.py

    def start_gcs(self):
        key, pub = os.path.join(self.dir, "sa.key"), os.path.join(self.dir, "sa.pub")
        run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key])
        run(["openssl", "pkey", "-in", key, "-pubout", "-out", pub])
        with open(key) as f:
            self.gcs_account = json.dumps({"type": "service_account", "project_id": "fenwa-journey",
                                           "client_email": GCS_EMAIL, "private_key": f.read()}, indent=2)
        p = self._start([PEER_PYTHON, os.path.join(PEERS, "gcs_fake.py"), "--public-key", pub, "--email", GCS_EMAIL,
                         "--bucket", BUCKET, "--bucket", "fenwa-archive"], "READY")
        self.gcs_port = int(p.ready_line.split()[1])
        self._tls_front(self.gcs_port, ["storage.googleapis.com", "oauth2.googleapis.com"])

    def gcs_object(self, name):
        url = f"http://127.0.0.1:{self.gcs_port}/_fake/object?bucket={BUCKET}&name=" + urllib.request.quote(name, "")
        with urllib.request.urlopen(url, timeout=20) as r:
            return json.loads(r.read())

    # --- Azure: Azurite

    def start_azure(self):
        port = free_port()
        self._start([os.path.join(PEERS, "node_modules", ".bin", "azurite-blob"), "--blobHost", "127.0.0.1",
                     "--blobPort", str(port), "--inMemoryPersistence", "--disableTelemetry", "--skipApiVersionCheck"],
                    "successfully listens")
        self.azure_plain = f"http://127.0.0.1:{port}"
        tool = os.path.join(PEERS, "azure_tool.py")
        run([PEER_PYTHON, tool, "setup", self.azure_plain])
        self.azure_sas = run([PEER_PYTHON, tool, "account-sas", self.azure_plain, "upload"]).strip()
        self._tls_front(port, [AZURE_ACCOUNT + ".blob.core.windows.net"])

    def azure_object(self, name):
        return json.loads(run([PEER_PYTHON, os.path.join(PEERS, "azure_tool.py"), "object", self.azure_plain, BUCKET,
                               name]))

    # --- Google Drive: drive_fake.py and a browser that allows the consent

    def start_drive(self):
        p = self._start([PEER_PYTHON, os.path.join(PEERS, "drive_fake.py"), "--client-id", DRIVE_CLIENT_ID,
                         "--client-secret", DRIVE_CLIENT_SECRET], "READY")
        self.drive_port = int(p.ready_line.split()[1])
        host = f"127.0.0.1:{self._tls_front(self.drive_port)}"
        self.extra_env.update({"FENWA_DRIVE_CLIENT_ID": DRIVE_CLIENT_ID, "FENWA_DRIVE_CLIENT_SECRET": DRIVE_CLIENT_SECRET,
                               "FENWA_DRIVE_AUTH_HOST": host, "FENWA_DRIVE_TOKEN_HOST": host,
                               "FENWA_DRIVE_USERINFO_HOST": host, "FENWA_DRIVE_API_HOST": host})
        # Qt opens links with the first xdg-open on PATH.
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        self.browser_log = os.path.join(self.dir, "browser.log")
        browser = os.path.join(bin_dir, "xdg-open")
        with open(browser, "w") as f:
            f.write(f"#!/bin/sh\nexec /usr/bin/python3 {os.path.join(os.path.dirname(os.path.abspath(__file__)), 'consent_browser.py')}"
                    f" --ca {self.ca} --log {self.browser_log} \"$1\"\n")
        os.chmod(browser, os.stat(browser).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
        self.extra_env["PATH"] = bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")

    def drive_files(self):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.drive_port}/_fake/files", timeout=20) as r:
            return json.loads(r.read())

    # --- SFTP: OpenSSH's sshd

    def start_sftp(self):
        d = os.path.join(self.dir, "sshd")
        self.sftp_root = os.path.join(d, "home")
        os.makedirs(self.sftp_root)
        for name in ("host_ed25519", "client_ed25519"):
            run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", os.path.join(d, name)])
        self.sftp_fingerprint = run(["ssh-keygen", "-l", "-E", "sha256", "-f",
                                     os.path.join(d, "host_ed25519.pub")]).split()[1]
        self.sftp_key = os.path.join(d, "client_ed25519")
        with open(os.path.join(d, "client_ed25519.pub")) as src, open(os.path.join(d, "authorized_keys"), "w") as dst:
            dst.write(src.read())
        if os.geteuid() == 0:
            os.makedirs("/run/sshd", exist_ok=True)
        config = os.path.join(d, "sshd_config")
        with open(config, "w") as f:
            f.write(f"ListenAddress 127.0.0.1\nHostKey {d}/host_ed25519\nPidFile {d}/sshd.pid\n"
                    f"AuthorizedKeysFile {d}/authorized_keys\nPubkeyAuthentication yes\nPasswordAuthentication no\n"
                    "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\nStrictModes no\nUsePAM no\n"
                    f"Subsystem sftp internal-sftp -d {self.sftp_root}\n")
        self.sftp_port = free_port()
        self._start(["/usr/sbin/sshd", "-D", "-e", "-f", config, "-o", f"Port={self.sftp_port}"],
                    "Server listening on 127.0.0.1")
        self.sftp_user = pwd.getpwuid(os.geteuid()).pw_name

    def sftp_object(self, remote):
        path = remote if remote.startswith("/") else os.path.join(self.sftp_root, remote)
        if not os.path.exists(path):
            return {"missing": True}
        with open(path, "rb") as f:
            data = f.read()
        return {"size": len(data), "sha256": hashlib.sha256(data).hexdigest()}
