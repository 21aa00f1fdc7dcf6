#!/usr/bin/env python3
"""A small HTTP/1.1 server for the HTTP bridge tests, bound to 127.0.0.1.

Prints its port on the first line of standard output, then serves until standard input
closes (the test process ends). Every response closes its connection.

  GET|POST /echo              200, JSON {method, path, headers: [[name, value], ...], body}
  POST /script                the request body is a JSON script of the response:
                                {"status": 200, "headers": [[name, value]], "pieces": [hex, ...],
                                 "gate": key|null, "hold_head": key|null, "hold_end": key|null}
                              "pieces" are written one by one without a Content-Length; with a
                              gate, each piece after the first waits for /release?key=<gate>-<i>
                              (i = index of the piece); hold_head waits before the head, hold_end
                              after the last piece (both for /release?key=<key>, at most 30 s)
  Other paths answer any method:
  GET /bytes?n=N              200, N bytes of "a"
  GET /status?code=C          status C with the body "status C"
  GET /chain?n=K              K redirects (302, relative Location) before a 200 "end of chain"
  GET /to?url=U&code=C        status C (default 302) with Location U
  GET /noloc?code=C           status C without a Location
  GET /hold?key=K             waits for /release?key=K (at most 30 s) before answering
  GET /release?key=K          releases waiters on K
"""
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

_events = {}
_events_lock = threading.Lock()


def event(key):
    with _events_lock:
        return _events.setdefault(key, threading.Event())


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _query(self):
        parts = urlsplit(self.path)
        return parts.path, {k: v[0] for k, v in parse_qs(parts.query).items()}

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _simple(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        self.close_connection = True

    def _echo(self, method):
        body = self._body()
        doc = {
            "method": method,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", "replace"),
        }
        self._simple(200, json.dumps(doc).encode(), [("Content-Type", "application/json")])

    def _script(self):
        script = json.loads(self._body() or b"{}")
        if script.get("hold_head"):
            event(script["hold_head"]).wait(30)
        self.send_response(script.get("status", 200))
        for name, value in script.get("headers", []):
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()
        gate = script.get("gate")
        for i, piece in enumerate(script.get("pieces", [])):
            if gate and i > 0:
                event(f"{gate}-{i}").wait(30)
            self.wfile.write(bytes.fromhex(piece))
            self.wfile.flush()
        if script.get("hold_end"):
            event(script["hold_end"]).wait(30)
        self.close_connection = True

    def do_POST(self):
        path, _ = self._query()
        if path == "/script":
            self._script()
        elif path == "/echo":
            self._echo("POST")
        else:
            self._body()
            self._route(path)

    def do_GET(self):
        path, _ = self._query()
        if path == "/echo":
            self._echo("GET")
        else:
            self._route(path)

    def _route(self, path):
        _, q = self._query()
        if path == "/bytes":
            self._simple(200, b"a" * int(q["n"]), [("Content-Type", "application/octet-stream")])
        elif path == "/status":
            code = int(q["code"])
            self._simple(code, f"status {code}".encode(), [("Content-Type", "text/plain")])
        elif path == "/chain":
            n = int(q["n"])
            if n == 0:
                self._simple(200, b"end of chain", [("Content-Type", "text/plain")])
            else:
                self._simple(302, b"moved", [("Location", f"/chain?n={n - 1}")])
        elif path == "/to":
            self._simple(int(q.get("code", "302")), b"", [("Location", q["url"])])
        elif path == "/noloc":
            self._simple(int(q["code"]), b"no location")
        elif path == "/hold":
            event(q["key"]).wait(30)
            self._simple(200, b"late")
        elif path == "/release":
            event(q["key"]).set()
            self._simple(200, b"released")
        else:
            self._simple(404, b"not found")


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up early (cancel, size limit) are part of the tests


def main():
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()  # until the test process closes its end


if __name__ == "__main__":
    main()
