"""What the loopback HTTP(S) test servers share: reading one request off a connection, a
threaded server that may speak TLS, a throw-away certificate and the port file their
tests wait for."""
import os
import socketserver
import subprocess


def read_request(stream):
    """One request as (request line, headers, body bytes), or None at the end of the connection."""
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
    return request_line.decode("latin-1").rstrip("\r\n"), headers, body


def requests(stream):
    """The requests of one connection, in order, as read_request gives them."""
    while (request := read_request(stream)) is not None:
        yield request


class Server(socketserver.ThreadingTCPServer):
    """Plain HTTP, or HTTPS once `tls_context` is set; a failed handshake drops the connection."""
    daemon_threads = True
    tls_context = None

    def on_accept(self):
        pass

    def on_tls_failure(self):
        pass

    def get_request(self):
        sock, address = self.socket.accept()
        self.on_accept()
        if self.tls_context is None:
            return sock, address
        import ssl
        try:
            return self.tls_context.wrap_socket(sock, server_side=True), address
        except (ssl.SSLError, OSError):
            self.on_tls_failure()
            sock.close()
            raise OSError("TLS handshake failed")

    def handle_error(self, request, client_address):
        pass


def self_signed_context(state_dir):
    """A server context with a fresh certificate for 127.0.0.1 that no client trusts."""
    import ssl
    cert = os.path.join(state_dir, "cert.pem")
    key = os.path.join(state_dir, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def serve(server, state_dir):
    """Writes the port to STATE_DIR/port in one step, so a test never reads half of it, and serves."""
    port_file = os.path.join(state_dir, "port")
    with open(port_file + ".tmp", "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()
