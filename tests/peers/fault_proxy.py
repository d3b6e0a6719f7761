#!/usr/bin/env python3
"""TLS front for a loopback HTTP peer, with fault injection and a request log.

Terminates TLS with the test certificate, forwards each HTTP/1.1 request to the upstream on a
fresh plain connection and relays the answer. A control server (plain HTTP) takes:
  POST /faults   JSON list of rules {method?, path? (regex on the request target), action:
                 "status" | "drop" | "drop-answer" | "twice" | "stall" | "hold" | "late", status?, body?,
                 headers? (more headers of a "status" answer), forward?, after? (body bytes
                 before a drop), seconds? (stall), skip? (matching requests let
                 through first), count? (default 1), rate? (body bytes read per second, as
                 over a slow link), delay? (seconds a "status" answer waits after the body)};
                 rules apply in order, each `count` times.
                 "status" answers instead of the upstream; with forward the upstream gets the
                 request first and its answer is thrown away. "drop-answer" forwards the request,
                 lets the upstream answer in full, then closes the client's connection without
                 relaying a byte of it. "twice" sends the request upstream two times and relays the
                 second answer, as a client repeating a request whose answer was lost. "hold" keeps
                 the request (logged, not forwarded) until POST /release, then goes on with it.
                 "late" forwards the request and relays the answer `seconds` after it came.
  POST /release  lets every held request go on
  POST /reset    clears rules and log (and releases held requests)
  GET  /log      JSON list of {method, target, headers, bodyLength, action, status (of the answer
                 relayed or made)}
With --rcvbuf the listening socket's receive buffer is that small, so a slow reader holds the
client's bytes in the client's own send queue, as a slow link does.
Prints "READY <tls-port> <control-port>" once listening. Stops on SIGTERM or stdin EOF
(SIGTERM only with --ignore-stdin)."""
import argparse
import asyncio
import json
import re
import signal
import socket
import ssl
import sys

RULES = []
LOG = []
RELEASE = None  # asyncio.Event of the held requests, made in main()
CHUNK = 1 << 18


async def read_head(reader):
    data = await reader.readuntil(b"\r\n\r\n")
    lines = data[:-4].split(b"\r\n")
    return lines[0], [tuple(x.strip() for x in l.split(b":", 1)) for l in lines[1:] if b":" in l]


def header(headers, name):
    for k, v in headers:
        if k.lower() == name:
            return v
    return None


def take_rule(method, target):
    for rule in RULES:
        if rule.get("method") and rule["method"] != method:
            continue
        if rule.get("path") and not re.search(rule["path"], target):
            continue
        if rule.get("skip", 0) > 0:
            rule["skip"] -= 1
            return None
        rule["count"] = rule.get("count", 1) - 1
        if rule["count"] <= 0:
            RULES.remove(rule)
        return rule
    return None


async def copy_body(reader, writer, length, limit=None, rate=None):
    """Copies `length` body bytes (all of them, or `limit` then stops), at most `rate` bytes a
    second; returns bytes copied."""
    done = 0
    stop = length if limit is None else min(length, limit)
    loop = asyncio.get_running_loop()
    started = loop.time()
    piece = CHUNK if not rate else max(1024, min(CHUNK, rate // 20))
    while done < stop:
        chunk = await reader.read(min(piece, stop - done))
        if not chunk:
            raise ConnectionError("client closed during body")
        if writer is not None:
            writer.write(chunk)
            await writer.drain()
        done += len(chunk)
        if rate:
            ahead = started + done / rate - loop.time()
            if ahead > 0:
                await asyncio.sleep(ahead)
    return done


async def send_upstream(upstream, request_line, headers, reader, length, body=None):
    """Opens a fresh upstream connection and sends the request: `body`, or `length` bytes from `reader`."""
    up_reader, up_writer = await asyncio.open_connection(*upstream)
    head = [request_line] + [k + b": " + v for k, v in headers if k.lower() not in (b"connection", b"keep-alive")]
    head += [b"X-Forwarded-Proto: https", b"Connection: close"]
    up_writer.write(b"\r\n".join(head) + b"\r\n\r\n")
    if body is None:
        await copy_body(reader, up_writer, length)
    else:
        up_writer.write(body)
        await up_writer.drain()
    return up_reader, up_writer


async def discard_answer(up_reader, up_writer):
    while await up_reader.read(CHUNK):
        pass
    up_writer.close()


async def handle(reader, writer, upstream):
    try:
        while True:
            try:
                request_line, headers = await read_head(reader)
            except (asyncio.IncompleteReadError, ConnectionError):
                return
            method, target, _ = request_line.decode("latin-1").split(" ", 2)
            length = int(header(headers, b"content-length") or 0)
            rule = take_rule(method, target)
            entry = {"method": method, "target": target,
                     "headers": {k.decode("latin-1").lower(): v.decode("latin-1") for k, v in headers},
                     "bodyLength": length, "action": rule["action"] if rule else None}
            LOG.append(entry)
            if rule and rule["action"] == "drop":
                await copy_body(reader, None, length, rule.get("after", 0))
                writer.transport.abort()
                return
            if rule and rule["action"] == "stall":
                await asyncio.sleep(rule.get("seconds", 5))
            if rule and rule["action"] == "hold":
                await RELEASE.wait()
            body = None
            if rule and (rule["action"] == "twice" or rule.get("forward")):
                body = await reader.readexactly(length)
                await discard_answer(*await send_upstream(upstream, request_line, headers, reader, length, body))
            if rule and rule["action"] == "status":
                if body is None:
                    await copy_body(reader, None, length, rate=rule.get("rate"))
                if rule.get("delay"):
                    await asyncio.sleep(rule["delay"])
                entry["status"] = rule["status"]
                answer = rule.get("body", "").encode()
                extra = b"".join(b"%s: %s\r\n" % (k.encode(), v.encode()) for k, v in rule.get("headers", {}).items())
                writer.write(b"HTTP/1.1 %d Injected\r\nContent-Length: %d\r\nContent-Type: application/xml\r\n%s\r\n"
                             % (rule["status"], len(answer), extra) + answer)
                await writer.drain()
                continue
            up_reader, up_writer = await send_upstream(upstream, request_line, headers, reader, length, body)
            if rule and rule["action"] == "drop-answer":
                await discard_answer(up_reader, up_writer)
                writer.transport.abort()
                return
            status_line, resp_headers = await read_head(up_reader)
            if rule and rule["action"] == "late":
                await asyncio.sleep(rule.get("seconds", 1))
            entry["status"] = int(status_line.split(b" ")[1])
            framed = (method == "HEAD" or header(resp_headers, b"content-length") is not None
                      or (header(resp_headers, b"transfer-encoding") or b"").lower() == b"chunked"
                      or status_line.split(b" ")[1] in (b"204", b"304"))
            out = [status_line] + [k + b": " + v for k, v in resp_headers if k.lower() not in (b"connection", b"keep-alive")]
            out.append(b"Connection: keep-alive" if framed else b"Connection: close")
            writer.write(b"\r\n".join(out) + b"\r\n\r\n")
            while True:
                chunk = await up_reader.read(CHUNK)
                if not chunk:
                    break
                writer.write(chunk)
                await writer.drain()
            up_writer.close()
            if not framed:
                writer.close()
                return
    except (ConnectionError, ssl.SSLError, asyncio.IncompleteReadError):
        pass
    finally:
        try:
            writer.close()
        except Exception:
            pass


def release():
    global RELEASE
    RELEASE.set()
    RELEASE = asyncio.Event()


async def control(reader, writer):
    try:
        request_line, headers = await read_head(reader)
        method, target, _ = request_line.decode().split(" ", 2)
        body = await reader.readexactly(int(header(headers, b"content-length") or 0))
        answer = b"{}"
        if method == "POST" and target == "/faults":
            RULES.extend(json.loads(body))
        elif method == "POST" and target == "/reset":
            RULES.clear()
            LOG.clear()
            release()
        elif method == "POST" and target == "/release":
            release()
        elif target == "/log":
            answer = json.dumps(LOG).encode()
        writer.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                     % len(answer) + answer)
        await writer.drain()
    finally:
        writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--upstream", required=True, help="host:port of the plain HTTP peer")
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--ignore-stdin", action="store_true", help="stop on SIGTERM only")
    parser.add_argument("--rcvbuf", type=int, default=0, help="receive buffer of the TLS listener, bytes")
    args = parser.parse_args()
    global RELEASE
    RELEASE = asyncio.Event()
    host, port = args.upstream.rsplit(":", 1)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    context.set_alpn_protocols(["http/1.1"])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if args.rcvbuf:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, args.rcvbuf)
    listener.bind(("127.0.0.1", 0))
    server = await asyncio.start_server(lambda r, w: handle(r, w, (host, int(port))), sock=listener, ssl=context)
    ctl = await asyncio.start_server(control, "127.0.0.1", 0)
    print("READY %d %d" % (server.sockets[0].getsockname()[1], ctl.sockets[0].getsockname()[1]), flush=True)
    loop = asyncio.get_running_loop()
    stop = loop.create_future()
    loop.add_signal_handler(signal.SIGTERM, lambda: stop.done() or stop.set_result(None))
    if not args.ignore_stdin:
        loop.add_reader(sys.stdin.fileno(), lambda: sys.stdin.buffer.read1(1) or (stop.done() or stop.set_result(None)))
    await stop


if __name__ == "__main__":
    asyncio.run(main())
