#!/usr/bin/env python3
"""A loopback Google Drive written from the public OAuth 2.0 (installed applications, PKCE) and
Drive v3 documentation. Plain HTTP; the tests put the TLS fault proxy in front.

  drive_fake.py --client-id ID --client-secret SECRET

OAuth: GET /o/oauth2/v2/auth (the consent page; it checks the request and navigates to
/o/oauth2/v2/decide, which redirects to the redirect_uri with code and state, or with
error=access_denied), POST /token (authorization_code with the PKCE S256 verifier, and
refresh_token grants), GET /oauth2/v3/userinfo. Drive: POST /upload/drive/v3/files?uploadType=
resumable (the session URI in Location; a parent that is not a known folder is "File not
found"), PUT on the session (Content-Range "bytes a-b/T" or "bytes */T"; 308 with Range while
incomplete, 200 with the file resource at the end), GET /drive/v3/files (list). Tokens expire; requests need "Bearer" tokens of the drive.file scope.

Test controls (plain, not through the proxy): POST /_fake/config {"consent": "allow"|"deny",
"expires_in": seconds, "partial": bytes a non-final chunk keeps less than it carried, "email":
text or null}; POST /_fake/seed {"refresh": token, "access"?: token, "expires_in"?, "scope"?,
"folders"?: ids} (a signed-in account without the browser, and folders it can see besides
"root"); GET /_fake/stats (request counts); GET /_fake/files (the stored files with size and
sha256). Prints "READY <port>"."""
import argparse
import base64
import hashlib
import html
import json
import re
import secrets
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlencode, urlsplit

DRIVE_FILE = "https://www.googleapis.com/auth/drive.file"
CHUNK_UNIT = 256 * 1024
LOCK = threading.Lock()
CONFIG = {"consent": "allow", "expires_in": 3599, "partial": 0, "email": "ada@example.com"}
STATE = {"requests": {}, "codes": {}, "access": {}, "refresh": {}, "sessions": {}, "files": [], "stats": {},
         "folders": {"root"}}
ARGS = None


def count(name):
    STATE["stats"][name] = STATE["stats"].get(name, 0) + 1


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def first(query, key):
    values = query.get(key)
    return values[0] if values else None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=None):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
            headers = dict(headers or {}, **{"Content-Type": "application/json; charset=UTF-8"})
        elif isinstance(body, str):
            body = body.encode()
            headers = dict(headers or {}, **{"Content-Type": "text/html; charset=utf-8"})
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def api_error(self, status, message, reason):
        self.reply(status, {"error": {"code": status, "message": message,
                                      "errors": [{"domain": "global", "reason": reason, "message": message}]}})

    def oauth_error(self, status, error, description):
        self.reply(status, {"error": error, "error_description": description})

    def body(self):
        return self.rfile.read(int(self.headers.get("Content-Length") or 0))

    def token_scope(self):
        """The scope of the request's bearer token; None when missing, unknown or expired."""
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("Bearer "):
            return None
        entry = STATE["access"].get(auth[7:])
        if not entry or entry["expires"] < time.time():
            return None
        return entry["scope"]

    def require_drive(self):
        scope = self.token_scope()
        if scope is None:
            self.api_error(401, "Request had invalid authentication credentials.", "authError")
            return False
        if DRIVE_FILE not in scope.split(" "):
            self.api_error(403, "Request had insufficient authentication scopes.", "insufficientPermissions")
            return False
        return True

    # OAuth

    def authorize(self, query):
        count("authorize")
        problems = []
        if first(query, "client_id") != ARGS.client_id:
            problems.append("unknown client")
        redirect = first(query, "redirect_uri") or ""
        if not re.fullmatch(r"http://127\.0\.0\.1:\d+", redirect):
            problems.append("redirect_uri must be a loopback address")
        if first(query, "response_type") != "code":
            problems.append("response_type must be code")
        if first(query, "code_challenge_method") != "S256" or len(first(query, "code_challenge") or "") != 43:
            problems.append("a S256 code_challenge is required")
        scope = first(query, "scope") or ""
        if DRIVE_FILE not in scope.split(" "):
            problems.append("scope")
        if problems:
            return self.reply(400, "<!DOCTYPE html><title>Error 400</title><p>%s</p>" % html.escape("; ".join(problems)))
        request_id = secrets.token_urlsafe(12)
        STATE["requests"][request_id] = {"redirect": redirect, "challenge": first(query, "code_challenge"),
                                         "scope": scope, "state": first(query, "state"),
                                         "offline": first(query, "access_type") == "offline"}
        # The consent screen: the fake's user answers at once with the configured choice.
        target = "/o/oauth2/v2/decide?" + urlencode({"request": request_id, "choice": CONFIG["consent"]})
        page = ("<!DOCTYPE html><html><head><title>Sign in</title></head><body><p>Fenwa wants to see the "
                "files it makes in your Drive.</p><script>location.replace(%s);</script></body></html>"
                % json.dumps(target))
        self.reply(200, page)

    def decide(self, query):
        request = STATE["requests"].pop(first(query, "request") or "", None)
        if request is None:
            return self.reply(400, "<!DOCTYPE html><title>Error</title><p>unknown request</p>")
        params = {}
        if request["state"] is not None:
            params["state"] = request["state"]
        if first(query, "choice") == "allow":
            code = "4/" + secrets.token_urlsafe(24)
            STATE["codes"][code] = request
            params.update({"code": code, "scope": request["scope"]})
        else:
            params["error"] = "access_denied"
        self.reply(302, b"", {"Location": request["redirect"] + "/?" + urlencode(params)})

    def issue_access(self, scope):
        token = "ya29." + secrets.token_urlsafe(24)
        STATE["access"][token] = {"scope": scope, "expires": time.time() + CONFIG["expires_in"]}
        return token

    def token(self, form):
        grant = first(form, "grant_type")
        if first(form, "client_id") != ARGS.client_id or first(form, "client_secret") != ARGS.client_secret:
            count("token_bad_client")
            return self.oauth_error(401, "invalid_client", "Unauthorized")
        if grant == "authorization_code":
            count("token_code")
            request = STATE["codes"].pop(first(form, "code") or "", None)  # a code works once
            verifier = first(form, "code_verifier") or ""
            if (request is None or first(form, "redirect_uri") != request["redirect"]
                    or not re.fullmatch(r"[A-Za-z0-9\-._~]{43,128}", verifier)
                    or b64url(hashlib.sha256(verifier.encode()).digest()) != request["challenge"]):
                return self.oauth_error(400, "invalid_grant", "Bad Request")
            answer = {"access_token": self.issue_access(request["scope"]), "expires_in": CONFIG["expires_in"],
                      "scope": request["scope"], "token_type": "Bearer"}
            if request["offline"]:
                refresh = "1//" + secrets.token_urlsafe(24)
                STATE["refresh"][refresh] = request["scope"]
                answer["refresh_token"] = refresh
            return self.reply(200, answer)
        if grant == "refresh_token":
            count("token_refresh")
            scope = STATE["refresh"].get(first(form, "refresh_token") or "")
            if scope is None:
                return self.oauth_error(400, "invalid_grant", "Token has been expired or revoked.")
            return self.reply(200, {"access_token": self.issue_access(scope), "expires_in": CONFIG["expires_in"],
                                    "scope": scope, "token_type": "Bearer"})
        self.oauth_error(400, "unsupported_grant_type", "Invalid grant_type")

    # Drive

    def start_session(self, query, data):
        count("session")
        if query.get("uploadType") != ["resumable"]:
            return self.api_error(400, "Invalid uploadType", "invalid")
        if not self.require_drive():
            return
        try:
            meta = json.loads(data or b"{}")
        except ValueError:
            return self.api_error(400, "Invalid JSON payload received.", "parseError")
        for parent in meta.get("parents", []):
            if parent not in STATE["folders"]:
                return self.api_error(404, "File not found: %s." % parent, "notFound")
        declared = self.headers.get("X-Upload-Content-Length")
        session_id = secrets.token_urlsafe(16)
        STATE["sessions"][session_id] = {"name": meta.get("name", "Untitled"), "parents": meta.get("parents", []),
                                         "total": int(declared) if declared is not None else None,
                                         "data": bytearray(), "done": None,
                                         "fields": first(query, "fields")}
        location = "https://%s/upload/drive/v3/files?uploadType=resumable&upload_id=%s" % (self.headers["Host"], session_id)
        self.reply(200, b"", {"Location": location})

    def resource(self, session):
        f = session["done"]
        full = {"kind": "drive#file", "id": f["id"], "name": f["name"], "mimeType": "application/octet-stream",
                "size": str(f["size"])}
        if session["fields"]:
            return {k: v for k, v in full.items() if k in session["fields"].split(",")}
        return {k: full[k] for k in ("kind", "id", "name", "mimeType")}

    def incomplete(self, session):
        held = len(session["data"])
        self.reply(308, b"", {"Range": "bytes=0-%d" % (held - 1)} if held else {})

    def put_chunk(self, query, data):
        count("chunk")
        session = STATE["sessions"].get(first(query, "upload_id") or "")
        if session is None:
            return self.api_error(404, "Upload session not found.", "notFound")
        if "Authorization" in self.headers and not self.require_drive():
            return
        m = re.fullmatch(r"bytes (?:(\d+)-(\d+)|\*)/(\d+|\*)", self.headers.get("Content-Range", ""))
        if not m:
            return self.api_error(400, "Invalid Content-Range header.", "badContent")
        total = None if m.group(3) == "*" else int(m.group(3))
        if total is not None and session["total"] is not None and total != session["total"]:
            return self.api_error(400, "Content-Range total does not match the declared length.", "badContent")
        if session["done"]:
            return self.reply(200, self.resource(session))
        if m.group(1) is None:  # status query, or the final request of an empty file
            if data:
                return self.api_error(400, "Unexpected body.", "badContent")
            if total is not None and len(session["data"]) == total:
                return self.finish(session, total)
            return self.incomplete(session)
        start, end = int(m.group(1)), int(m.group(2))
        held = len(session["data"])
        if end < start or len(data) != end - start + 1 or start > held or (total is not None and end >= total):
            return self.api_error(400, "Invalid Content-Range header.", "badContent")
        final = total is not None and end + 1 == total
        if not final and len(data) % CHUNK_UNIT:
            return self.api_error(400, "Chunk size must be a multiple of 256 KiB.", "badContent")
        session["data"] += data[held - start:]
        if final:
            return self.finish(session, total)
        keep_less = min(CONFIG["partial"], len(session["data"]) - start)
        if keep_less > 0:
            del session["data"][len(session["data"]) - keep_less:]
        self.incomplete(session)

    def finish(self, session, total):
        data = bytes(session["data"])
        f = {"id": secrets.token_urlsafe(12), "name": session["name"], "parents": session["parents"],
             "size": len(data), "sha256": hashlib.sha256(data).hexdigest()}
        session["done"] = f
        session["data"] = bytearray()
        STATE["files"].append(f)
        self.reply(200, self.resource(session))

    def list_files(self, query):
        count("list")
        if not self.require_drive():
            return
        size = int(first(query, "pageSize") or 100)
        self.reply(200, {"files": [{"id": f["id"]} for f in STATE["files"][:size]]})

    def userinfo(self):
        count("userinfo")
        if self.token_scope() is None:
            return self.reply(401, {"error": "invalid_request", "error_description": "Invalid Credentials"})
        info = {"sub": "1234567890", "email_verified": True}
        if CONFIG["email"] is not None:
            info["email"] = CONFIG["email"]
        self.reply(200, info)

    # Dispatch

    def do_GET(self):
        url = urlsplit(self.path)
        query = parse_qs(url.query)
        with LOCK:
            if url.path == "/o/oauth2/v2/auth":
                return self.authorize(query)
            if url.path == "/o/oauth2/v2/decide":
                return self.decide(query)
            if url.path == "/oauth2/v3/userinfo":
                return self.userinfo()
            if url.path == "/drive/v3/files":
                return self.list_files(query)
            if url.path == "/_fake/stats":
                return self.reply(200, STATE["stats"])
            if url.path == "/_fake/files":
                return self.reply(200, STATE["files"])
            self.reply(404, "<!DOCTYPE html><title>Not Found</title>")

    def do_POST(self):
        url = urlsplit(self.path)
        query = parse_qs(url.query)
        data = self.body()
        with LOCK:
            if url.path == "/token":
                return self.token(parse_qs(data.decode()))
            if url.path == "/upload/drive/v3/files":
                return self.start_session(query, data)
            if url.path == "/_fake/config":
                CONFIG.update(json.loads(data))
                return self.reply(200, CONFIG)
            if url.path == "/_fake/seed":
                seed = json.loads(data)
                STATE["refresh"][seed["refresh"]] = seed.get("scope", DRIVE_FILE)
                STATE["folders"].update(seed.get("folders", []))
                if "access" in seed:
                    STATE["access"][seed["access"]] = {"scope": seed.get("scope", DRIVE_FILE),
                                                       "expires": time.time() + seed.get("expires_in", 3600)}
                return self.reply(200, {})
            self.api_error(404, "Not Found", "notFound")

    def do_PUT(self):
        url = urlsplit(self.path)
        data = self.body()
        with LOCK:
            if url.path == "/upload/drive/v3/files":
                return self.put_chunk(parse_qs(url.query), data)
            self.api_error(404, "Not Found", "notFound")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--client-id", required=True)
    parser.add_argument("--client-secret", required=True)
    parser.add_argument("--port", type=int, default=0)
    ARGS = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", ARGS.port), Handler)
    print("READY %d" % server.server_address[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), server.shutdown()), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
