#!/usr/bin/env python3
"""A trace collector for tests, on 127.0.0.1 at a port the system picks, printed as one line.
  otlp_collector.py DIR          records each request as DIR/N.json: the request line, the
                                 headers and the body as python's json read it, then answers 200
  otlp_collector.py DIR silent   accepts and reads each request, records it, never answers
  otlp_collector.py DIR flood    records each request, then answers with 8 MiB
A body that is not JSON is recorded with "body_error" instead of "body"."""
import http.server
import json
import os
import sys
import threading

out = sys.argv[1]
mode = sys.argv[2] if len(sys.argv) > 2 else "answer"
count = 0
lock = threading.Lock()
hold = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        global count
        raw = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        record = {"request_line": self.requestline, "headers": [[k, v] for k, v in self.headers.items()]}
        try:
            record["body"] = json.loads(raw.decode("utf-8"))
        except (ValueError, UnicodeDecodeError) as e:
            record["body_error"] = str(e)
        with lock:
            n = count
            count += 1
        tmp = os.path.join(out, f".{n}.tmp")
        with open(tmp, "w") as f:
            json.dump(record, f)
        os.rename(tmp, os.path.join(out, f"{n}.json"))
        if mode == "silent":
            hold.wait()
            return
        body = b"x" * (8 << 20) if mode == "flood" else b"{}"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass  # the client read what it wanted and went

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
