#!/usr/bin/env python3
"""A scripted HTTP server on 127.0.0.1 for the verifier's tests.

Usage: http_test_server.py PLAN_JSON LOG_FILE
PLAN_JSON is a list of answers taken in request order (the last one repeats):
  {"status": 200, "body_hex": "...", "repeat": 1, "headers": {"Location": "..."}}
("repeat" sends the body that many times over.) PLAN_JSON may instead be an object mapping
paths (query included) to answers; a path it does not name gets a 404.
Each request's path and query is appended to LOG_FILE, one per line; a POST adds a blank and
its body (as text) to its line.
The chosen port is printed on the first line of standard output.
"""
import http.server
import json
import sys

plan = json.loads(sys.argv[1])
log_path = sys.argv[2]
state = {"next": 0}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self, posted=None):
        with open(log_path, "a") as log:
            log.write(self.path + ("" if posted is None else " " + posted) + "\n")
        if isinstance(plan, dict):
            answer = plan.get(self.path, {"status": 404})
        else:
            answer = plan[min(state["next"], len(plan) - 1)]
            state["next"] += 1
        body = bytes.fromhex(answer.get("body_hex", "")) * answer.get("repeat", 1)
        self.send_response(answer.get("status", 200))
        for name, value in answer.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.do_GET(self.rfile.read(length).decode("utf-8", "replace"))

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
