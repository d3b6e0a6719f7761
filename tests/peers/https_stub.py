#!/usr/bin/env python3
"""A loopback HTTPS server for client tests.

Prints its port on the first line of standard output, then serves until killed.
  --mode respond  answer every GET and POST with --status and the bytes of --body (of --type,
                  JSON unless given)
  --mode stall    accept connections and never answer (not even the TLS handshake)
Each request is appended to --log as one JSON line: method, path, headers (lower-case), body.
"""
import argparse, http.server, json, socket, ssl, sys, threading, time

p = argparse.ArgumentParser()
p.add_argument("--cert"); p.add_argument("--key")
p.add_argument("--mode", default="respond")
p.add_argument("--status", type=int, default=200)
p.add_argument("--body", default="")
p.add_argument("--log", default="")
p.add_argument("--type", default="application/json")
a = p.parse_args()

if a.mode == "stall":
    srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0)); srv.listen(16)
    print(srv.getsockname()[1], flush=True)
    held = []
    while True:
        conn, _ = srv.accept(); held.append(conn)

body = open(a.body, "rb").read() if a.body else (b"{}" if a.type == "application/json" else b"")

class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.answer("GET", b"")
    def do_POST(self):
        self.answer("POST", self.rfile.read(int(self.headers.get("Content-Length", "0"))))
    def answer(self, method, data):
        if a.log:
            with open(a.log, "a", encoding="utf-8") as f:
                f.write(json.dumps({"method": method, "path": self.path,
                                    "headers": {k.lower(): v for k, v in self.headers.items()},
                                    "body": data.decode("utf-8")}) + "\n")
        self.send_response(a.status)
        self.send_header("Content-Type", a.type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass

httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(a.cert, a.key)
httpd.socket = ctx.wrap_socket(httpd.socket, server_side=True)
print(httpd.server_address[1], flush=True)
httpd.serve_forever()
