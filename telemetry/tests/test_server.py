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


def read_request(stream):
    """One request as (request line, headers, body), or None at the end of the connection."""
    request_line = stream.readline()
    if not request_line:
        return None
    headers = []
    while True:
        line = stream.readline()
        if line in (b"\r\n", b"\n", b""):
            break
        name, _, value = line.decode("latin-1").partition(":")
        headers.append([name, value.strip()])
    length = next((int(v) for k, v in headers if k.lower() == "content-length"), 0)
    body = stream.read(length) if length else b""
    return request_line.decode("latin-1").rstrip("\r\n"), headers, body.decode("utf-8", "replace")


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        while True:
            request = read_request(self.rfile)
            if request is None:
                return
            request_line, headers, body = request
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


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    tls_context = None

    def get_request(self):
        sock, address = self.socket.accept()
        append("connections", "accepted")
        if self.tls_context is None:
            return sock, address
        import ssl
        try:
            return self.tls_context.wrap_socket(sock, server_side=True), address
        except (ssl.SSLError, OSError):
            append("tls_failures", "handshake")
            sock.close()
            raise OSError("TLS handshake failed")

    def handle_error(self, request, client_address):
        pass


def self_signed_context():
    import ssl
    import subprocess
    cert = os.path.join(state_dir, "cert.pem")
    key = os.path.join(state_dir, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if use_tls:
        server.tls_context = self_signed_context()
    port_file = os.path.join(state_dir, "port")
    with open(port_file + ".tmp", "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
