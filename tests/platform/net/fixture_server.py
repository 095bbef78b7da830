#!/usr/bin/env python3
"""Loopback HTTP/1.0 server for the network tests.

Prints its port on the first line of stdout, then serves until killed.
With --delay S every request waits S seconds before it is answered.
It also answers as a proxy: a request for an absolute address
("GET http://host/path") is handled like one for "/path" on host, so tests
can route any host name here through http_proxy.

Paths:
  /png/<w>x<h>[...]   a PNG picture of that size (image/png)
  /status/<code>      that status, body "status <code>"
  /redirect?to=<loc>  302 with the given Location (also /redirect301 etc.)
  /stall              headers and a few bytes, then silence for a minute
  /slow[?gap=<s>&count=<n>]
                      a body of 4 bytes ("slow"), one a second (or one every
                      s seconds); with count, that body n times over
  /type/<mime>[/...]  a short body with that Content-Type (its "/" written
                      %2F); what follows it names the file alone
  /endless[?type=<mime>&gap=<s>&length=<n>]
                      a body that never ends: 64 KiB blocks as fast as they
                      are taken (or one byte every s seconds), optionally
                      declaring a Content-Length of n
  /endless-headers    header lines that never end
  /__log              the requests so far, one JSON object a line; "at" and
                      "end" are when each arrived and was answered (seconds
                      since the epoch; "end" null while it is answered)
  /__reset            forgets the requests so far
Anything else is read from --root DIR: DIR/<host>/<path> first, then DIR/<path>.
A file <path>.redirect holding "<code> <location>" answers in its place with
that status and Location (the file itself need not exist).
A file beside it named <path>.hold makes the answer wait while that file
exists (a minute at most): a test keeps a client waiting on it until the
test has done what it does meanwhile, then removes the file.
A file beside it named <path>.delay holds seconds to wait before answering;
one named <path>.cut a byte count: the answer has no Content-Length and the
connection closes after that many bytes of the body. One named <path>.half
makes the answer declare the file's whole length but send only its first
half, then fall silent for a minute (the file holds "stall") or hang up
(anything else).
A file named <path>.raw holds a whole answer as it is sent, status line and
headers included; the connection closes after it (the file itself need not
exist). Where it holds the word <<stall>>, what comes before is sent and the
server falls silent there for a minute.
Each of these files named <path>.head.<kind> or <path>.get.<kind> (for
.redirect and .raw) counts only for that method, before <path>.<kind>.
"""
import itertools
import json
import mimetypes
import os
import struct
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG = []
LOCK = threading.Lock()
ROOT = None
DELAY = 0.0


def png(width, height):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    rows = b"".join(b"\x00" + b"\x80\x40\x20" * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def split(self):
        target = self.path
        host = self.headers.get("Host", "")
        if target.lower().startswith(("http://", "https://")):
            parts = urllib.parse.urlsplit(target)
            host = parts.netloc
            target = parts.path + ("?" + parts.query if parts.query else "")
        return host, target

    def send(self, code, body, kind="text/plain", extra=()):
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_cut(self, body, kind, cut_file):
        """The body's first bytes without a Content-Length, then the
        connection closes: to HTTP/1.0 a whole answer."""
        with open(cut_file) as f:
            keep = int(f.read())
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body[:keep])

    def send_half(self, body, kind, stall):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command == "HEAD":
            return
        self.wfile.write(body[:len(body) // 2])
        self.wfile.flush()
        if stall:
            time.sleep(60)

    def send_raw(self, raw_file):
        with open(raw_file, "rb") as f:
            answer = f.read()
        before, stall, _ = answer.partition(b"<<stall>>")
        self.wfile.write(before)
        self.wfile.flush()
        if stall:
            time.sleep(60)
        self.close_connection = True

    def beside(self, real, kind):
        """The fixture file of that kind for this request's method, if any."""
        for name in (real + "." + self.command.lower() + "." + kind, real + "." + kind):
            if os.path.isfile(name):
                return name
        return None

    def handle_any(self):
        host, target = self.split()
        path, _, query = target.partition("?")
        if path == "/__log":
            with LOCK:
                body = "".join(json.dumps(entry) + "\n" for entry in LOG)
            return self.send(200, body.encode())
        if path == "/__reset":
            with LOCK:
                LOG.clear()
            return self.send(200, b"")
        entry = {"method": self.command, "host": host, "path": target,
                 "version": self.request_version,
                 "headers": {k.lower(): v for k, v in self.headers.items()},
                 "at": time.time(), "end": None}
        with LOCK:
            LOG.append(entry)
        try:
            return self.answer(host, path, query)
        finally:
            with LOCK:
                entry["end"] = time.time()

    def answer(self, host, path, query):
        args = urllib.parse.parse_qs(query)
        if DELAY:
            time.sleep(DELAY)
        if path.startswith("/png/"):
            w, _, h = path[5:].split("/")[0].partition("x")
            return self.send(200, png(int(w), int(h)), "image/png")
        if path.startswith("/status/"):
            code = int(path[8:])
            return self.send(code, b"status %d" % code)
        if path.startswith("/redirect"):
            code = int(path[9:] or 302)
            return self.send(code, b"moved", extra=[("Location", args.get("to", [""])[0])])
        if path.startswith("/type/"):
            return self.send(200, b"typed body", urllib.parse.unquote(path[6:].split("/")[0]))
        if path == "/stall":
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.end_headers()
            self.wfile.write(b"\x89PNG")
            self.wfile.flush()
            time.sleep(60)
            return
        if path == "/endless":
            self.send_response(200)
            self.send_header("Content-Type", args.get("type", ["text/html"])[0])
            if "length" in args:
                self.send_header("Content-Length", args["length"][0])
            self.end_headers()
            gap = float(args.get("gap", ["0"])[0])
            block = b"x" if gap else b"<p>endless</p>" * 4681
            try:
                while True:
                    self.wfile.write(block)
                    if gap:
                        self.wfile.flush()
                        time.sleep(gap)
            except OSError:
                return  # the client hung up
        if path == "/endless-headers":
            try:
                self.wfile.write(b"HTTP/1.0 200 OK\r\n")
                for n in itertools.count():
                    self.wfile.write(b"X-Filler-%d: %s\r\n" % (n, b"y" * 1000))
            except OSError:
                return
        if path == "/slow":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.end_headers()
            for byte in b"slow" * int(args.get("count", ["1"])[0]):
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
                time.sleep(float(args.get("gap", ["1"])[0]))
            return
        if ROOT:
            relative = urllib.parse.unquote(path).lstrip("/")
            for candidate in (os.path.join(ROOT, host, relative), os.path.join(ROOT, relative)):
                real = os.path.realpath(candidate)
                inside = real.startswith(os.path.realpath(ROOT) + os.sep)
                raw = self.beside(real, "raw") if inside else None
                if raw:
                    return self.send_raw(raw)
                redirect = self.beside(real, "redirect") if inside else None
                if redirect:
                    with open(redirect) as f:
                        code, _, location = f.read().strip().partition(" ")
                    return self.send(int(code), b"moved", extra=[("Location", location)])
                if inside and os.path.isfile(real):
                    held_until = time.time() + 60
                    while os.path.isfile(real + ".hold") and time.time() < held_until:
                        time.sleep(0.02)
                    if os.path.isfile(real + ".delay"):
                        with open(real + ".delay") as f:
                            time.sleep(float(f.read()))
                    with open(real, "rb") as f:
                        kind = mimetypes.guess_type(real)[0] or "application/octet-stream"
                        body = f.read()
                    if os.path.isfile(real + ".cut"):
                        return self.send_cut(body, kind, real + ".cut")
                    if os.path.isfile(real + ".half"):
                        with open(real + ".half") as f:
                            return self.send_half(body, kind, f.read().strip() == "stall")
                    return self.send(200, body, kind)
        return self.send(404, b"not found")

    do_GET = handle_any
    do_HEAD = handle_any
    do_CONNECT = handle_any  # logged, then refused: no tunnel is ever opened


def main():
    global ROOT, DELAY
    words = sys.argv[1:]
    while len(words) >= 2:
        if words[0] == "--root":
            ROOT = words[1]
        elif words[0] == "--delay":
            DELAY = float(words[1])
        words = words[2:]
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
