#!/usr/bin/python3
"""The pipeline page from the screen alone, against moto's S3 server behind TLS: an S3 profile
added and tested on the Cloud tab, then a CSV chosen on the Convert card, converted to Parquet,
piped to compression and uploaded to the default provider in one run, and the summary of the
three stages. The uploaded object is decoded by the openzl bindings and DuckDB reads the Parquet
inside equal to the CSV. Both brightnesses."""

import csv
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402
from cloud_profiles_journey import open_cloud_tab, start_keyring  # noqa: E402
from cloud_sftp_journey import free_port  # noqa: E402
from convert_journey import peer  # noqa: E402
from pipeline_steps import run_button, run_pipeline  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PEER_PYTHON = os.environ.get("FENWA_PEER_PYTHON", os.path.join(SOURCE_DIR, ".venv-peers", "bin", "python"))
PEERS = os.path.join(SOURCE_DIR, "tests", "peers")
ZONE = "Drop file or browse. CSV · TSV · JSON  · Parquet · More"
ROWS = [[str(i), f"station {i % 17}", f"{(i * 3) % 250 / 10:.1f}"] for i in range(1, 401)]
BUCKET = "fenwa-uploads"


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def make_ca(folder):
    """A test CA and a server certificate for 127.0.0.1 signed by it."""
    ca, key = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca.key")
    cert, cert_key = os.path.join(folder, "server.pem"), os.path.join(folder, "server.key")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
            "-subj", "/CN=Fenwa Journey CA", "-keyout", key, "-out", ca)
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=peer",
            "-keyout", cert_key, "-out", os.path.join(folder, "server.csr"))
    ext = os.path.join(folder, "ext.cnf")
    with open(ext, "w", encoding="utf-8") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", os.path.join(folder, "server.csr"), "-CA", ca, "-CAkey", key, "-CAcreateserial",
            "-days", "2", "-extfile", ext, "-out", cert)
    return ca, cert, cert_key


class Moto:
    """moto's S3 server with signature checks, and a TLS front for it."""

    def __init__(self, folder):
        self.ca, cert, key = make_ca(folder)
        port = free_port()
        self.server = subprocess.Popen([PEER_PYTHON, "-m", "moto.server", "-H", "127.0.0.1", "-p", str(port)],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.plain = f"http://127.0.0.1:{port}"
        self._wait_plain()
        keys = json.loads(self._tool("setup", self.plain))
        self.access, self.secret = keys["accessKey"], keys["secretKey"]
        self.proxy = subprocess.Popen([PEER_PYTHON, os.path.join(PEERS, "fault_proxy.py"), "--upstream",
                                       f"127.0.0.1:{port}", "--cert", cert, "--key", key],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proxy.stdout.readline().split()
        if not line or line[0] != "READY":
            raise JourneyFailure(f"the TLS front did not start: {line}")
        self.endpoint = f"127.0.0.1:{line[1]}"

    def _wait_plain(self):
        import time
        import urllib.request
        deadline = time.monotonic() + 60
        while True:
            try:
                urllib.request.urlopen(self.plain + "/moto-api/", timeout=2)
                return
            except Exception:
                if self.server.poll() is not None or time.monotonic() > deadline:
                    raise JourneyFailure("moto did not start")
                time.sleep(0.2)

    def _tool(self, *args):
        done = subprocess.run([PEER_PYTHON, os.path.join(PEERS, "moto_tool.py"), *args], capture_output=True,
                              text=True, timeout=120)
        if done.returncode != 0:
            raise JourneyFailure(f"moto_tool {args[0]} failed: {done.stderr}")
        return done.stdout

    def download(self, key, path):
        peer("import sys, boto3\n"
             "from botocore.config import Config\n"
             "s3 = boto3.client('s3', endpoint_url=sys.argv[1], aws_access_key_id=sys.argv[2],\n"
             "                  aws_secret_access_key=sys.argv[3], region_name='us-east-1',\n"
             "                  config=Config(s3={'addressing_style': 'path'}))\n"
             "s3.download_file(sys.argv[4], sys.argv[5], sys.argv[6])\n",
             self.plain, self.access, self.secret, BUCKET, key, path)

    def stop(self):
        for proc in (self.proxy, self.server):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()


def write_csv(path):
    with open(path, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f)
        w.writerow(["id", "station", "reading"])
        w.writerows(ROWS)


def add_s3_profile(j, moto):
    """The profile through the Cloud tab's editor; a passed test saves it as verified."""
    open_cloud_tab(j)
    j.find("label", "PROVIDERS")
    j.press(j.find_all("push button", "+ Add Profile")[0])
    dialog = j.find("dialog", "Add AWS S3 Profile")
    j.type_text(j.find("text", "Profile name *", within=dialog), "Moto")
    j.type_text(j.find("text", "Endpoint (optional — MinIO / B2 / R2)", within=dialog), moto.endpoint)
    j.type_text(j.find("text", "Access Key *", within=dialog), moto.access)
    secret = j.find("password text", "Secret Key *", within=dialog)
    secret.queryEditableText().insertText(0, moto.secret, len(moto.secret))
    j.type_text(j.find("text", "Bucket *", within=dialog), BUCKET)
    j.press("push button", "Test connection", within=dialog)
    j.find("label", "Connection successful", within=dialog, timeout=30)
    j.press("push button", "Add profile", within=dialog)
    j.wait_gone("dialog", "Add AWS S3 Profile", timeout=20)


def open_pipeline(j):
    j.key("ctrl+1")
    j.press("page tab", "Pipeline")
    j.find("push button", ZONE)


def choose_source(j, source):
    j.press("push button", ZONE)
    j.choose_file(source)
    j.find("label", "400 rows", timeout=20)
    j.find("combo box", "Target format")


def run_chain(j, shade):
    """The chosen CSV through convert, compress and upload in one run; the summary closes it."""
    j.find("check box", "COMPRESS")
    label = "Convert  →  Compress  →  Upload"
    run_button(j, label)
    j.screenshot(f"{shade}-chosen")
    mark = j.stall_mark()
    run_pipeline(j, label)
    j.find("label", "CSV → PARQUET → .zl → ☁", timeout=90)
    j.check_stalls(mark, "converting, compressing and uploading")
    j.find("push button", "Uploaded")
    j.find("push button", "Start Fresh")
    j.screenshot(f"{shade}-summary")


def check_upload(moto, source, folder):
    """The object is the compressed Parquet: the bindings decode it, DuckDB reads the rows."""
    frame = os.path.join(folder, "people.parquet.zl")
    moto.download("people.parquet.zl", frame)
    decoded = subprocess.run([PEER_PYTHON, os.path.join(PEERS, "openzl_decode.py"), frame], capture_output=True,
                             text=True, timeout=120)
    if decoded.returncode != 0:
        raise JourneyFailure(f"the openzl bindings could not decode the uploaded object: {decoded.stderr}")
    parquet = frame + ".out"
    seen = json.loads(peer("import sys, json, duckdb\n"
                           "rows = duckdb.sql(f\"SELECT * FROM read_parquet('{sys.argv[1]}') ORDER BY id\").fetchall()\n"
                           "print(json.dumps([[str(c) for c in r] for r in rows]))\n", parquet))
    if seen != ROWS:
        raise JourneyFailure(f"DuckDB read other rows from the uploaded Parquet: {seen[:3]} ...")
    os.remove(frame)
    os.remove(parquet)


def main(j):
    work = tempfile.mkdtemp(prefix="fenwa_pipeline_journey_")
    moto = Moto(work)
    try:
        start_keyring(j)
        for sub in ("Documents", "Downloads"):
            os.makedirs(os.path.join(j.home, sub), exist_ok=True)
        source = os.path.join(j.home, "people.csv")
        write_csv(source)
        j.env["SSL_CERT_FILE"] = moto.ca
        j.plant_preferences({"fenwa_terms_version": 2, "fenwa_theme_mode": "light"})
        j.launch()
        j.find("label", "Convert. Compress. Ship to cloud.")
        j.screenshot("light-first")
        add_s3_profile(j, moto)
        open_pipeline(j)
        j.find("push button", "AWS S3")  # the verified provider's chip on the Cloud Upload card
        # The default destination from the run bar's picker (shown once something is chosen).
        choose_source(j, source)
        run_button(j, "Convert  →  Compress")
        j.press("combo box", "No upload dropdown")  # the run bar's destination
        j.press("list item", "AWS S3")
        j.wait_for("the default provider stored",
                   lambda: j.preferences().get("fenwa_default_cloud") == "s3")
        run_chain(j, "light")
        check_upload(moto, source, work)
        j.press("push button", "Start Fresh")
        j.find("push button", ZONE)
        run_button(j, "Upload")  # nothing chosen, the default provider configured
        j.quit()

        j.plant_preferences({**j.preferences(), "fenwa_theme_mode": "dark"})
        j.launch()
        open_pipeline(j)
        j.screenshot("dark-empty")
        for name in os.listdir(os.path.join(j.home, "Documents")):
            os.remove(os.path.join(j.home, "Documents", name))
        choose_source(j, source)
        run_chain(j, "dark")
        check_upload(moto, source, work)
        j.quit()
    finally:
        moto.stop()


if __name__ == "__main__":
    run_journey("pipeline", main)
