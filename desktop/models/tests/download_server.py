"""A loopback file server for the download and update-check tests and the download benchmark.

Usage: download_server.py STATE_DIR ROOT [--tls] [--port N]

Serves the files under ROOT by their URL path on 127.0.0.1 (a free port unless --port is
given; the port is written to STATE_DIR/port). A "Range: bytes=N-" request is answered 206
with its Content-Range, any other GET 200. Every request is appended to
STATE_DIR/requests.jsonl as {"request_line", "headers": [[name, value], ...]}.

Faults are read from STATE_DIR/faults.json at every request: an object that maps a URL path
(without its query), or "*" for every path, to one fault:
  {"status": 404}               answer that status (with "location": a redirect)
  {"body": "...", "status": 200} answer that text instead of a file
  {"ignore_range": true}        answer 200 with the whole file to a ranged request
  {"short": n}                  an honest reply n bytes shorter than the file
  {"lie": n}                    Content-Length of the whole reply, but close n bytes early
  {"extra": n}                  a reply n bytes longer than the file
  {"range_shift": n}            a 206 whose range starts n bytes after the requested start
  {"hold_after": n}             send n bytes, create STATE_DIR/held, then wait for
                                STATE_DIR/release before sending the rest
  {"die_after": n}              send n bytes, then kill this server (SIGKILL)
  {"hold_head": true}           create STATE_DIR/held, then wait for STATE_DIR/release
                                before answering at all
  {"silent": true}              read the request and answer nothing until STATE_DIR/release
  {"endless": true}             a 200 without a length whose body goes on until the client
                                closes the connection (at most 1 GiB)
With --tls the server speaks HTTPS with a freshly made self-signed certificate.
"""
import json
import os
import signal
import socketserver
import sys
import threading
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "common", "tests"))
import loopback_http  # noqa: E402

state_dir = sys.argv[1]
root = os.path.realpath(sys.argv[2])
use_tls = "--tls" in sys.argv[3:]
fixed_port = int(sys.argv[sys.argv.index("--port") + 1]) if "--port" in sys.argv else 0
log_lock = threading.Lock()
ENDLESS_LIMIT = 1 << 30


def state_path(name):
    return os.path.join(state_dir, name)


def record(request_line, headers):
    with log_lock, open(state_path("requests.jsonl"), "a", encoding="utf-8") as f:
        f.write(json.dumps({"request_line": request_line, "headers": headers}) + "\n")


def fault_for(path):
    try:
        with open(state_path("faults.json"), encoding="utf-8") as f:
            faults = json.load(f)
    except FileNotFoundError:
        return {}
    return faults.get(path, faults.get("*", {}))


def range_start(headers):
    for name, value in headers:
        if name.lower() == "range" and value.startswith("bytes=") and value.endswith("-"):
            return int(value[len("bytes="):-1])
    return None


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        # A body (an analytics upload reaching the same server) is read and dropped.
        for request_line, headers, _ in loopback_http.requests(self.rfile):
            record(request_line, headers)
            path = request_line.split(" ")[1].split("?")[0]
            if not self.answer(path, fault_for(path), range_start(headers)):
                return

    def head(self, status, length, extra=()):
        lines = ["HTTP/1.1 %d Status" % status, "Content-Length: %d" % length] + list(extra)
        self.wfile.write(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))

    def answer(self, path, fault, start):
        """Answers one request; False closes the connection."""
        if fault.get("silent"):
            wait_for_release()
            return False
        if fault.get("hold_head"):
            open(state_path("held"), "w").close()
            wait_for_release()
        if fault.get("endless"):
            self.send_endless()
            return False
        if "body" in fault or ("status" in fault and fault["status"] not in (200, 206)):
            body = fault.get("body", "fault").encode("utf-8")
            extra = ["Location: %s" % fault["location"]] if "location" in fault else []
            self.head(fault.get("status", 200), len(body), extra)
            self.wfile.write(body)
            return True
        file_path = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if not file_path.startswith(root + os.sep) or not os.path.isfile(file_path):
            self.head(404, 0)
            return True
        size = os.path.getsize(file_path)
        if fault.get("ignore_range"):
            start = None
        offset = start or 0
        if start is not None and start >= size:
            self.head(416, 0, ["Content-Range: bytes */%d" % size])
            return True
        offset += fault.get("range_shift", 0)
        count = size - offset - fault.get("short", 0)
        extra = fault.get("extra", 0)
        headers = []
        if start is not None:
            headers.append("Content-Range: bytes %d-%d/%d" % (offset, size - 1, size))
        self.head(206 if start is not None else 200, count + extra, headers)
        with open(file_path, "rb") as f:
            return self.send_body(f, offset, count - fault.get("lie", 0), extra, fault)

    def send_body(self, f, offset, count, extra, fault):
        pause = fault.get("hold_after", fault.get("die_after"))
        if pause is not None and pause < count:
            if pause > 0:
                self.connection.sendfile(f, offset, pause)
            if "die_after" in fault:
                os.kill(os.getpid(), signal.SIGKILL)
            open(state_path("held"), "w").close()
            wait_for_release()
            offset, count = offset + pause, count - pause
        if count > 0:
            self.connection.sendfile(f, offset, count)
        if extra:
            self.wfile.write(b"\xab" * extra)
        return "lie" not in fault


    def send_endless(self):
        self.wfile.write(b"HTTP/1.1 200 Status\r\nConnection: close\r\n\r\n")
        block = b"\xcd" * 65536
        try:
            for _ in range(ENDLESS_LIMIT // len(block)):
                self.wfile.write(block)
        except OSError:
            pass  # the client stopped reading, as it should


def wait_for_release():
    while not os.path.exists(state_path("release")):
        time.sleep(0.01)


class Server(loopback_http.Server):
    allow_reuse_address = True


def exit_with_parent():
    """A test that crashes must not leave its server behind."""
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


def main():
    threading.Thread(target=exit_with_parent, daemon=True).start()
    server = Server(("127.0.0.1", fixed_port), Handler)
    if use_tls:
        server.tls_context = loopback_http.self_signed_context(state_dir)
    loopback_http.serve(server, state_dir)


if __name__ == "__main__":
    main()
