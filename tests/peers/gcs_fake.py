#!/usr/bin/env python3
"""A loopback Cloud Storage JSON API server written from the public API documentation, with the
OAuth token endpoint of service accounts. Plain HTTP; the tests put the TLS fault proxy in front.

  gcs_fake.py --public-key PEM --email ADDRESS [--bucket NAME ...] [--partial BYTES]

Tokens: POST /token with a JWT bearer grant; the JWT's RS256 signature is checked with the public
key, and iss, aud, scope and exp - iat are checked. Uploads: media and resumable (308 with Range;
with --partial a non-final chunk persists BYTES less than it carried, as the service may).
Also GET /storage/v1/b/B/o (list), GET /storage/v1/b (buckets), GET /_fake/object?bucket=&name=
(size and sha256, for the tests). Prints "READY <port>"."""
import argparse
import base64
import hashlib
import json
import re
import secrets
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

TOKEN_URL = "https://oauth2.googleapis.com/token"
SCOPES = {"https://www.googleapis.com/auth/devstorage.read_write": 600,
          "https://www.googleapis.com/auth/devstorage.read_only": 3600}
STATE = {"tokens": {}, "objects": {}, "sessions": {}, "buckets": set(), "lock": threading.Lock()}


def b64url_decode(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=None):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def error(self, status, message):
        self.reply(status, {"error": {"code": status, "message": message}}, {"Content-Type": "application/json"})

    def body(self):
        return self.rfile.read(int(self.headers.get("Content-Length") or 0))

    def scope(self):
        auth = self.headers.get("Authorization", "")
        return STATE["tokens"].get(auth[7:]) if auth.startswith("Bearer ") else None

    def do_POST(self):
        url = urlsplit(self.path)
        query = parse_qs(url.query)
        data = self.body()
        if url.path == "/token":
            return self.token(parse_qs(data.decode()))
        m = re.fullmatch(r"/upload/storage/v1/b/([^/]+)/o", url.path)
        if not m:
            return self.error(404, "Not Found")
        bucket = m.group(1)
        if self.scope() != "read_write":
            return self.error(401, "Invalid Credentials")
        if bucket not in STATE["buckets"]:
            return self.error(404, "The specified bucket does not exist.")
        name = query.get("name", [None])[0]
        kind = query.get("uploadType", [""])[0]
        if not name:
            return self.error(400, "Required parameter: name")
        if kind == "media":
            STATE["objects"][(bucket, name)] = data
            return self.reply(200, {"bucket": bucket, "name": name, "size": str(len(data))})
        if kind == "resumable":
            upload_id = secrets.token_hex(12)
            total = int(self.headers.get("X-Upload-Content-Length", "-1"))
            STATE["sessions"][upload_id] = {"bucket": bucket, "name": name, "data": bytearray(), "total": total,
                                            "done": False}
            host = self.headers.get("Host", "storage.googleapis.com")
            return self.reply(200, b"", {"Location": "https://%s/upload/storage/v1/b/%s/o?uploadType=resumable&upload_id=%s"
                                         % (host, bucket, upload_id)})
        return self.error(400, "Unsupported uploadType")

    def token(self, form):
        if form.get("grant_type") != ["urn:ietf:params:oauth:grant-type:jwt-bearer"]:
            return self.reply(400, {"error": "unsupported_grant_type"})
        try:
            header, claims, signature = form["assertion"][0].split(".")
            if json.loads(b64url_decode(header)) != {"alg": "RS256", "typ": "JWT"}:
                raise ValueError("header")
            PUBLIC_KEY.verify(b64url_decode(signature), (header + "." + claims).encode(), padding.PKCS1v15(),
                              hashes.SHA256())
            c = json.loads(b64url_decode(claims))
            if list(c) != ["iss", "scope", "aud", "exp", "iat"] or c["iss"] != ARGS.email or c["aud"] != TOKEN_URL:
                raise ValueError("claims")
            if SCOPES.get(c["scope"]) != c["exp"] - c["iat"] or abs(c["iat"] - time.time()) > 300:
                raise ValueError("scope or lifetime")
        except Exception as e:  # noqa: BLE001 - any fault of the assertion is the same answer
            return self.reply(400, {"error": "invalid_grant", "error_description": "Invalid JWT: %s" % e})
        token = "ya29." + secrets.token_urlsafe(24)
        STATE["tokens"][token] = c["scope"].rsplit(".", 1)[1]
        self.reply(200, {"access_token": token, "expires_in": 3599, "token_type": "Bearer"},
                   {"Content-Type": "application/json"})

    def do_PUT(self):
        url = urlsplit(self.path)
        upload_id = parse_qs(url.query).get("upload_id", [None])[0]
        data = self.body()
        session = STATE["sessions"].get(upload_id)
        if session is None:
            return self.error(404, "No such upload session")
        total = session["total"]
        have = len(session["data"])
        content_range = self.headers.get("Content-Range", "")
        m = re.fullmatch(r"bytes (\d+)-(\d+)/(\d+|\*)", content_range)
        if m:
            first, last = int(m.group(1)), int(m.group(2))
            if last - first + 1 != len(data) or first > have:
                return self.error(400, "Bad Content-Range")
            if m.group(3) != "*":
                total = session["total"] = int(m.group(3))
            chunk = data[have - first:]
            final = last + 1 == total
            if ARGS.partial and not final and len(chunk) > ARGS.partial:
                chunk = chunk[:len(chunk) - ARGS.partial]
            session["data"] += chunk
        elif not re.fullmatch(r"bytes \*/(\d+|\*)", content_range):
            return self.error(400, "Bad Content-Range")
        if total >= 0 and len(session["data"]) == total:
            session["done"] = True
            STATE["objects"][(session["bucket"], session["name"])] = bytes(session["data"])
            return self.reply(200, {"bucket": session["bucket"], "name": session["name"], "size": str(total)})
        headers = {"Range": "bytes=0-%d" % (len(session["data"]) - 1)} if session["data"] else {}
        self.reply(308, b"", headers)

    def do_GET(self):
        url = urlsplit(self.path)
        query = parse_qs(url.query)
        if url.path == "/_fake/partial":
            ARGS.partial = int(query["bytes"][0])
            return self.reply(200, {})
        if url.path == "/_fake/object":
            data = STATE["objects"].get((query["bucket"][0], query["name"][0]))
            if data is None:
                return self.reply(200, {"missing": True})
            return self.reply(200, {"size": len(data), "sha256": hashlib.sha256(data).hexdigest()})
        if self.scope() is None:
            return self.error(401, "Invalid Credentials")
        m = re.fullmatch(r"/storage/v1/b/([^/]+)/o", url.path)
        if m:
            if m.group(1) not in STATE["buckets"]:
                return self.error(404, "The specified bucket does not exist.")
            names = sorted(n for b, n in STATE["objects"] if b == m.group(1))
            limit = int(query.get("maxResults", ["1000"])[0])
            return self.reply(200, {"kind": "storage#objects", "items": [{"name": n} for n in names[:limit]]})
        if url.path == "/storage/v1/b":
            return self.reply(200, {"items": [{"name": b} for b in sorted(STATE["buckets"])]})
        self.error(404, "Not Found")


def main():
    global ARGS, PUBLIC_KEY
    parser = argparse.ArgumentParser()
    parser.add_argument("--public-key", required=True)
    parser.add_argument("--email", required=True)
    parser.add_argument("--bucket", action="append", default=[])
    parser.add_argument("--partial", type=int, default=0)
    ARGS = parser.parse_args()
    PUBLIC_KEY = serialization.load_pem_public_key(open(ARGS.public_key, "rb").read())
    STATE["buckets"].update(ARGS.bucket)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print("READY %d" % server.server_address[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), server.shutdown()), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
