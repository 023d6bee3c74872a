"""A recording HTTP(S) server for the analytics tests.

Usage: test_server.py STATE_DIR [--tls]

Listens on 127.0.0.1 at a free port and writes the port to STATE_DIR/port. Every accepted
connection adds a line to STATE_DIR/connections; every request is appended to
STATE_DIR/requests.jsonl as {"request_line", "headers": [[name, value], ...], "body"}.
The answer's status is read from STATE_DIR/status at each request (200 when absent);
the word "hang" there means: record the request, then never answer; a status followed by
a path ("307 /moved") answers with that Location, except a request for that path, which
gets 200. With --tls the server
speaks HTTPS with a freshly made self-signed certificate that no client trusts.

Plain sockets rather than http.server keep the start-up short: every test starts one.
"""
import json
import os
import socketserver
import sys
import threading
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common", "tests"))
import loopback_http  # noqa: E402

state_dir = sys.argv[1]
use_tls = "--tls" in sys.argv[2:]
log_lock = threading.Lock()


def append(name, line):
    with log_lock, open(os.path.join(state_dir, name), "a", encoding="utf-8") as f:
        f.write(line + "\n")


def wanted_status():
    try:
        with open(os.path.join(state_dir, "status"), encoding="utf-8") as f:
            return f.read().strip()
    except FileNotFoundError:
        return "200"


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        for request_line, headers, body in loopback_http.requests(self.rfile):
            body = body.decode("utf-8", "replace")
            append("requests.jsonl", json.dumps({"request_line": request_line, "headers": headers, "body": body}))
            status, _, location = wanted_status().partition(" ")
            if status == "hang":
                time.sleep(3600)
                return
            code = int(status)
            if location and request_line.split(" ")[1] == location:
                code, location = 200, ""
            extra = b"Location: %s\r\n" % location.encode() if location else b""
            payload = b"" if code in (204, 304) else b'{"never":"read"}'
            self.wfile.write(b"HTTP/1.1 %d Status\r\n%sContent-Length: %d\r\n\r\n%s"
                             % (code, extra, len(payload), payload))
            self.wfile.flush()
            if request_line.startswith("CONNECT "):
                return  # what follows in a granted tunnel is the client's TLS, never another request


class Server(loopback_http.Server):
    def on_accept(self):
        append("connections", "accepted")

    def on_tls_failure(self):
        append("tls_failures", "handshake")


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if use_tls:
        server.tls_context = loopback_http.self_signed_context(state_dir)
    loopback_http.serve(server, state_dir)


if __name__ == "__main__":
    main()
