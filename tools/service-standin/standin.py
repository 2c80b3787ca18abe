#!/usr/bin/env python3
"""Local stand-in for the vendor web service, for the demo, the tests and the benchmarks.

It speaks HTTPS on 127.0.0.1 with a certificate authority made for this run, serves the
catalogue, packages and cover images from a content folder, answers the download-log
endpoints, records every request as one JSON line, and can be told to misbehave per path.

Only the Python standard library and the openssl command-line tool are used.

State folder layout (everything is created on start):
  certs/ca.pem          CA certificate clients must trust (QUILLOMAT_EXTRA_CA)
  certs/server.pem      server certificate (and .key files)
  certs/server-chain.pem  what the server sends: its certificate, then the CA's
  content/              files served as they are; catalogue.json is the catalogue
  requests.jsonl        one JSON object per request received
  tls-failures.jsonl    one JSON object per TLS handshake that failed
  faults.json           per-path fault modes, re-read on every request
  port                  the port actually bound, written once listening
"""

import argparse
import gzip
import json
import os
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CATALOGUE_PATH = "/api/v1/machine/collectionInfo"
LOG_PATHS = ("/api/v1/machine/saveDownloadLog", "/api/v1/machine/saveCollectionDownloadLog")
CONTROL_PREFIX = "/__control/"
# The catalogue and the files may name the server itself; this token becomes
# "https://127.0.0.1:<port>" when they are served, so content works whatever port was bound.
BASE_TOKEN = "{{base}}"
CHUNK = 256 * 1024


# ---------------------------------------------------------------------------------------------
# Certificates


def run_openssl(*args):
    result = subprocess.run(["openssl", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode(errors="replace"))
        raise SystemExit("openssl %s failed" % args[0])


def der_element(data, offset):
    """The DER element at offset: (tag, contents, offset just past it)."""
    tag, length = data[offset], data[offset + 1]
    offset += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[offset:offset + count], "big")
        offset += count
    return tag, data[offset:offset + length], offset + length


def ecdsa_signature_halves(pem_path):
    """The lengths in bytes of r and s in the certificate's ECDSA signature, without the zero
    byte DER puts before a value whose top bit is set."""
    with open(pem_path) as f:
        certificate = ssl.PEM_cert_to_DER_cert(f.read())
    _, sequence, _ = der_element(certificate, 0)
    _, _, offset = der_element(sequence, 0)          # to be signed
    _, _, offset = der_element(sequence, offset)     # algorithm
    _, bits, _ = der_element(sequence, offset)       # signature, a BIT STRING
    _, ecdsa, _ = der_element(bits, 1)               # past the unused-bits byte
    _, r, offset = der_element(ecdsa, 0)
    _, s, _ = der_element(ecdsa, offset)
    return len(r.lstrip(b"\0")), len(s.lstrip(b"\0"))


# wine's certificate checker takes an ECDSA signature for invalid when r or s is shorter than the
# curve's 32 bytes, which happens to about one signature in 128: the launcher under wine then
# refuses the stand-in. Windows itself reads such signatures; the stand-in signs again until both
# halves are whole, so that a test run does not fail by chance.
FULL_HALVES = (32, 32)
SIGNING_ATTEMPTS = 50


def sign_until_full(sign, pem):
    for _ in range(SIGNING_ATTEMPTS):
        sign()
        if ecdsa_signature_halves(pem) == FULL_HALVES:
            return
    raise SystemExit("no signature with whole halves in %d attempts" % SIGNING_ATTEMPTS)


def make_certificates(cert_dir, host_names):
    """A fresh CA and a server certificate signed by it, valid for the given subject names."""
    os.makedirs(cert_dir, exist_ok=True)
    ca_key = os.path.join(cert_dir, "ca.key")
    ca_pem = os.path.join(cert_dir, "ca.pem")
    key = os.path.join(cert_dir, "server.key")
    csr = os.path.join(cert_dir, "server.csr")
    pem = os.path.join(cert_dir, "server.pem")
    ext = os.path.join(cert_dir, "server.ext")
    if os.path.exists(pem) and os.path.exists(ca_pem):
        return ca_pem, pem, key
    run_openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-out", ca_key)
    sign_until_full(lambda: run_openssl(
        "req", "-x509", "-key", ca_key, "-out", ca_pem, "-days", "30",
        "-subj", "/CN=Quillomat service stand-in CA %d" % os.getpid(),
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign"), ca_pem)
    run_openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", key, "-out", csr, "-subj", "/CN=service stand-in")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=%s\n" % host_names)
    sign_until_full(lambda: run_openssl(
        "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
        "-out", pem, "-days", "30", "-extfile", ext), pem)
    return ca_pem, pem, key


# ---------------------------------------------------------------------------------------------
# Demo content: a small catalogue with generated cover images


def png_bytes(width, height, pixel):
    """An RGB PNG whose colour at (x, y) is pixel(x, y)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def cover_png(accent, focused):
    """A 318 x 106 tile face: dark card, the model's colour disc on the left, where the name
    is drawn to its right by the launcher; the focused face carries an orange frame."""
    width, height = 318, 106
    cx, cy, r = 70, 53, 36
    frame = (242, 79, 0)

    def pixel(x, y):
        if focused and (x < 3 or y < 3 or x >= width - 3 or y >= height - 3):
            return frame
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        if d2 <= r * r:
            shade = 1.0 - 0.35 * d2 / (r * r)
            return tuple(int(c * shade) for c in accent)
        g = 40 + (y * 24) // height
        return (g, g, g + 6)

    return png_bytes(width, height, pixel)


DEMO_MODELS = [
    ("DSP-408", "DSP408V1", (46, 134, 222), "8f14e45f-ceea-4d7a-b4c2-9a0d3c5e0001"),
    ("DSP-816", "DSP816V2", (39, 174, 96), "8f14e45f-ceea-4d7a-b4c2-9a0d3c5e0002"),
    ("AMP 4X", "AMP4XV10", (192, 57, 43), "8f14e45f-ceea-4d7a-b4c2-9a0d3c5e0003"),
]


def demo_package_name(name):
    """File name of a demo model's package under content/packages/."""
    return name.replace(" ", "_") + ".zip"


def demo_catalogue():
    models = []
    for name, mcu, _, uuid in DEMO_MODELS:
        slug = urllib.parse.quote(name.replace(" ", "_"))
        models.append({
            "macName": name,
            "mcuVersion": mcu,
            # The build packs the demo model application into these packages
            # (build/demo-packages, passed with --demo-packages); without them the address
            # answers 404 and the launcher shows its download failure.
            "pcUrl": BASE_TOKEN + "/packages/" + urllib.parse.quote(demo_package_name(name)),
            "pcCoverUrl": [BASE_TOKEN + "/covers/" + slug + ".png",
                           BASE_TOKEN + "/covers/" + slug + "_focus.png"],
            "version": "V1.0.0",
            "uuid": uuid,
            "updateLog": [{"lang": "zh", "log": name + " 演示版本"},
                          {"lang": "en", "log": name + " demo release"}],
        })
    return {
        "code": 200,
        "msg": "success",
        "data": {
            "macList": models,
            "appList": [{
                "version": "V1.0.0",
                "url": BASE_TOKEN + "/packages/Quillomat.zip",
                "updateLog": [{"lang": "zh", "log": "演示版本"}, {"lang": "en", "log": "Demo release"}],
            }],
        },
    }


def write_demo_content(content_dir, packages_dir=None):
    os.makedirs(os.path.join(content_dir, "covers"), exist_ok=True)
    os.makedirs(os.path.join(content_dir, "packages"), exist_ok=True)
    if packages_dir:
        for name, _, _, _ in DEMO_MODELS:
            package = demo_package_name(name)
            source = os.path.join(packages_dir, package)
            if not os.path.isfile(source):
                sys.exit("standin: no demo package %s (build the demo-packages target)" % source)
            shutil.copyfile(source, os.path.join(content_dir, "packages", package))
    catalogue = os.path.join(content_dir, "catalogue.json")
    if not os.path.exists(catalogue):
        with open(catalogue, "w", encoding="utf-8") as f:
            json.dump(demo_catalogue(), f, ensure_ascii=False, indent=1)
    for name, _, accent, _ in DEMO_MODELS:
        slug = name.replace(" ", "_")
        for focused, suffix in ((False, ""), (True, "_focus")):
            path = os.path.join(content_dir, "covers", slug + suffix + ".png")
            if not os.path.exists(path):
                with open(path, "wb") as f:
                    f.write(cover_png(accent, focused))


# ---------------------------------------------------------------------------------------------
# Server


class StandIn(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, tls_context, state_dir, content_dir):
        self.tls_context = tls_context
        self.state_dir = state_dir
        self.content_dir = content_dir
        self.record_lock = threading.Lock()
        self.faults_lock = threading.Lock()
        self.requests_path = os.path.join(state_dir, "requests.jsonl")
        self.tls_failures_path = os.path.join(state_dir, "tls-failures.jsonl")
        self.faults_path = os.path.join(state_dir, "faults.json")
        super().__init__(address, Handler)

    def get_request(self):
        sock, address = self.socket.accept()
        # The handshake runs in the connection's own thread (first read), so a client that
        # stalls or rejects the certificate never holds up the accept loop.
        tls = self.tls_context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return tls, address

    def handle_error(self, request, client_address):
        kind, error = sys.exc_info()[:2]
        if kind is not None and issubclass(kind, ssl.SSLError):
            # A client that offers no TLS version we accept, or refuses our certificate: the
            # tests of the client's TLS settings wait for this record.
            self.append_line(self.tls_failures_path, {
                "time": time.time(),
                "reason": getattr(error, "reason", None) or "",
                "error": str(error),
            })
            return
        if kind is not None and issubclass(kind, (ConnectionError, socket.timeout)):
            return  # clients that hang up are part of the tests
        super().handle_error(request, client_address)

    @property
    def base(self):
        return "https://127.0.0.1:%d" % self.server_address[1]

    def faults(self):
        with self.faults_lock:
            try:
                with open(self.faults_path, encoding="utf-8") as f:
                    value = json.load(f)
                return value if isinstance(value, dict) else {}
            except (OSError, ValueError):
                return {}

    def set_fault(self, path, fault):
        with self.faults_lock:
            try:
                with open(self.faults_path, encoding="utf-8") as f:
                    faults = json.load(f)
            except (OSError, ValueError):
                faults = {}
            if fault is None:
                faults.pop(path, None)
            else:
                faults[path] = fault
            tmp = self.faults_path + ".tmp"
            with open(tmp, "w", encoding="utf-8") as f:
                json.dump(faults, f)
            os.replace(tmp, self.faults_path)

    def record(self, entry):
        self.append_line(self.requests_path, entry)

    def append_line(self, path, entry):
        line = json.dumps(entry, ensure_ascii=False) + "\n"
        with self.record_lock:
            with open(path, "a", encoding="utf-8") as f:
                f.write(line)
                f.flush()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ServiceStandIn/1.0"
    timeout = 60

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("standin: " + (fmt % args) + "\n")

    # --- request entry points -------------------------------------------------------------

    def do_GET(self):
        self.dispatch()

    def do_HEAD(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def do_PUT(self):
        self.dispatch()

    def do_DELETE(self):
        self.dispatch()

    def dispatch(self):
        split = urllib.parse.urlsplit(self.path)
        raw_path, query = split.path, split.query
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""

        if raw_path.startswith(CONTROL_PREFIX):
            self.control(raw_path[len(CONTROL_PREFIX):], body)
            return

        self.server.record({
            "time": time.time(),
            "method": self.command,
            "tls": self.connection.version(),
            "target": self.path,
            "path": raw_path,
            "query": query,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", errors="replace"),
            "bodyHex": body.hex(),
        })

        fault = self.server.faults().get(raw_path)
        if fault is not None:
            self.apply_fault(fault)
            return

        path = urllib.parse.unquote(raw_path)
        if path == CATALOGUE_PATH and self.command == "GET":
            self.serve_catalogue(query)
        elif path in LOG_PATHS and self.command == "POST":
            self.send_bytes(200, "application/json", b'{"code":200,"msg":"success","data":null}')
        elif self.command in ("GET", "HEAD"):
            self.serve_file(path)
        else:
            self.send_bytes(405, "application/json", b'{"code":405,"msg":"method not allowed"}')

    # --- control endpoint -----------------------------------------------------------------

    def control(self, what, body):
        """POST /__control/fault {"path": ..., "fault": {...} | null} and GET /__control/ping."""
        if what == "ping":
            self.send_bytes(200, "text/plain", b"pong")
            return
        if what == "fault" and self.command == "POST":
            try:
                request = json.loads(body.decode("utf-8"))
                self.server.set_fault(request["path"], request.get("fault"))
            except (ValueError, KeyError, TypeError) as error:
                self.send_bytes(400, "text/plain", str(error).encode())
                return
            self.send_bytes(200, "text/plain", b"ok")
            return
        self.send_bytes(404, "text/plain", b"unknown control")

    # --- normal answers -------------------------------------------------------------------

    def content_file(self, path):
        """The file under the content folder for a decoded request path, or None."""
        root = os.path.realpath(self.server.content_dir)
        full = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if full != root and not full.startswith(root + os.sep):
            return None
        return full if os.path.isfile(full) else None

    def substituted(self, data):
        return data.replace(BASE_TOKEN.encode(), self.server.base.encode())

    def serve_catalogue(self, query):
        params = urllib.parse.parse_qs(query)
        lang = (params.get("langMark") or [""])[0]
        # A catalogue per language mark may be given; the plain one answers every other query.
        names = (["catalogue-%s.json" % lang] if lang else []) + ["catalogue.json"]
        for name in names:
            full = self.content_file("/" + name)
            if full:
                with open(full, "rb") as f:
                    self.send_bytes(200, "application/json;charset=UTF-8", self.substituted(f.read()))
                return
        self.send_bytes(404, "application/json", b'{"code":404,"msg":"no catalogue"}')

    def serve_file(self, path):
        full = self.content_file(path)
        if full is None:
            self.send_bytes(404, "text/html", b"<html><body><h1>404 Not Found</h1></body></html>")
            return
        ctype = self.guess_type(full)
        if ctype.startswith("application/json") or ctype.startswith("text/"):
            with open(full, "rb") as f:
                self.send_bytes(200, ctype, self.substituted(f.read()))
            return
        size = os.path.getsize(full)
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        if self.command != "HEAD":
            with open(full, "rb") as f:
                shutil.copyfileobj(f, self.wfile, CHUNK)

    @staticmethod
    def guess_type(path):
        ext = os.path.splitext(path)[1].lower()
        return {
            ".json": "application/json;charset=UTF-8",
            ".png": "image/png",
            ".jpg": "image/jpeg",
            ".zip": "application/zip",
            ".html": "text/html",
            ".txt": "text/plain",
        }.get(ext, "application/octet-stream")

    def send_bytes(self, status, ctype, data, extra_headers=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        for key, value in extra_headers:
            self.send_header(key, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    # --- faults ---------------------------------------------------------------------------

    def fault_body(self, fault):
        """The body a fault sends: its own "body" text, else the file at the path, else filler."""
        if "body" in fault:
            return self.substituted(str(fault["body"]).encode("utf-8"))
        full = self.content_file(urllib.parse.unquote(urllib.parse.urlsplit(self.path).path))
        if full:
            with open(full, "rb") as f:
                return f.read()
        size = int(fault.get("size", 65536))
        return (bytes(range(256)) * (size // 256 + 1))[:size]

    def apply_fault(self, fault):
        mode = fault.get("mode")
        if fault.get("delay"):
            time.sleep(float(fault["delay"]))
        if mode == "status":
            status = int(fault.get("status", 404))
            body = str(fault.get("body", "<html><body>%d</body></html>" % status)).encode()
            self.send_bytes(status, fault.get("contentType", "text/html"), body)
        elif mode == "redirect":
            location = str(fault["location"]).replace(BASE_TOKEN, self.server.base)
            self.send_bytes(int(fault.get("status", 302)), "text/html",
                            b"<html><body>moved</body></html>", [("Location", location)])
        elif mode == "no-length":
            # Without a length the body ends when the connection does.
            data = self.fault_body(fault)
            self.close_connection = True
            self.send_response(200)
            self.send_header("Content-Type", fault.get("contentType", "application/octet-stream"))
            self.send_header("Connection", "close")
            self.end_headers()
            self.write_paced(data, fault)
        elif mode == "cut":
            data = self.fault_body(fault)
            after = int(fault.get("after", len(data) // 2))
            self.close_connection = True
            self.send_response(200)
            self.send_header("Content-Type", fault.get("contentType", "application/octet-stream"))
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.write_paced(data[:after], fault)
            self.wfile.flush()
            self.abort_connection()
        elif mode == "slow":
            data = self.fault_body(fault)
            self.send_response(200)
            self.send_header("Content-Type", fault.get("contentType", "application/octet-stream"))
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.write_paced(data, {"chunk": fault.get("chunk", 4096),
                                    "interval": fault.get("interval", 0.05)})
        elif mode == "html":
            body = fault.get("body", "<!DOCTYPE html><html><head><title>Maintenance</title></head>"
                                     "<body><p>Service under maintenance</p></body></html>")
            self.send_bytes(200, "text/html;charset=UTF-8", str(body).encode("utf-8"))
        elif mode == "empty-json":
            self.send_bytes(200, "application/json;charset=UTF-8", b"{}")
        elif mode == "body":
            self.send_bytes(int(fault.get("status", 200)),
                            fault.get("contentType", "application/json;charset=UTF-8"),
                            self.substituted(str(fault.get("body", "")).encode("utf-8")))
        elif mode == "drop":
            self.close_connection = True
            self.abort_connection()
        elif mode == "endless":
            self.send_endless(fault)
        elif mode == "stall":
            self.send_stalled(fault)
        elif mode == "gzip":
            self.send_gzip(fault)
        else:
            self.send_bytes(500, "text/plain", ("unknown fault mode %r" % mode).encode())

    def send_endless(self, fault):
        """200 with a body that never ends (no length, or the announced `length`), until the
        client goes away."""
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", fault.get("contentType", "application/octet-stream"))
        if "length" in fault:
            self.send_header("Content-Length", str(int(fault["length"])))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        chunk = (bytes(range(256)) * 256)[:int(fault.get("chunk", 65536))]
        try:
            while True:
                self.wfile.write(chunk)
                self.wfile.flush()
        except (OSError, ValueError):
            pass

    def send_stalled(self, fault):
        """200 announcing `length` (else the body's length), `after` bytes of the body, then
        nothing more while the connection lasts (`hold` seconds at most, 600)."""
        data = self.fault_body(fault)
        length = int(fault.get("length", len(data)))
        after = int(fault.get("after", min(len(data), 4096)))
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", fault.get("contentType", "application/octet-stream"))
        self.send_header("Content-Length", str(length))
        self.end_headers()
        self.wfile.write(data[:after])
        self.wfile.flush()
        deadline = time.monotonic() + float(fault.get("hold", 600))
        self.connection.settimeout(0.2)
        while time.monotonic() < deadline:
            try:
                if not self.connection.recv(1):
                    return  # the client closed its end
            except socket.timeout:
                continue
            except (OSError, ValueError):
                return

    def send_gzip(self, fault):
        """200 with Content-Encoding gzip: `size` zero bytes compressed, so the announced length
        is far below what the body expands to."""
        body = gzip.compress(bytes(int(fault.get("size", 64 * 1024 * 1024))), 9)
        self.send_bytes(200, fault.get("contentType", "application/octet-stream"), body,
                        [("Content-Encoding", "gzip")])

    def write_paced(self, data, fault):
        chunk = int(fault.get("chunk", 0) or 0)
        interval = float(fault.get("interval", 0) or 0)
        if chunk <= 0:
            self.wfile.write(data)
            return
        for start in range(0, len(data), chunk):
            self.wfile.write(data[start:start + chunk])
            self.wfile.flush()
            if interval:
                time.sleep(interval)

    def abort_connection(self):
        """Ends the connection at once, without a TLS close notification."""
        self.close_connection = True
        try:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


# ---------------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description="Local HTTPS stand-in for the vendor service.")
    parser.add_argument("--port", type=int, default=8443, help="port to listen on; 0 picks a free one")
    parser.add_argument("--state-dir", required=True, help="folder for certificates, records and faults")
    parser.add_argument("--content-dir", help="folder served (default: STATE_DIR/content)")
    parser.add_argument("--demo", action="store_true",
                        help="fill the content folder with the demo catalogue and cover images")
    parser.add_argument("--demo-packages", metavar="DIR",
                        help="with --demo: serve the demo model packages found in DIR "
                             "(the build's demo-packages folder)")
    parser.add_argument("--cert-names", default="IP:127.0.0.1,DNS:localhost",
                        help="subjectAltName of the server certificate")
    parser.add_argument("--tls", choices=("1.2", "1.3"),
                        help="offer only this TLS version (default: 1.2 and 1.3)")
    parser.add_argument("--verbose", action="store_true", help="log every request to stderr")
    args = parser.parse_args()

    state_dir = os.path.abspath(args.state_dir)
    content_dir = os.path.abspath(args.content_dir or os.path.join(state_dir, "content"))
    os.makedirs(content_dir, exist_ok=True)
    if args.demo:
        write_demo_content(content_dir, args.demo_packages)

    ca_pem, pem, key = make_certificates(os.path.join(state_dir, "certs"), args.cert_names)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    if args.tls == "1.2":
        context.maximum_version = ssl.TLSVersion.TLSv1_2
    elif args.tls == "1.3":
        context.minimum_version = ssl.TLSVersion.TLSv1_3
    # The authority's certificate goes out after the server's own, as a server of a private
    # authority may send it. A client that trusts the authority only as a list of certificates
    # it was given, and builds the chain only from what the server sent (wine's Windows TLS
    # stack cannot take such a list into its chain building), then still finds the whole chain.
    chain = os.path.join(os.path.dirname(pem), "server-chain.pem")
    with open(chain, "w") as out:
        for part in (pem, ca_pem):
            with open(part) as f:
                out.write(f.read())
    context.load_cert_chain(chain, key)

    server = StandIn(("127.0.0.1", args.port), context, state_dir, content_dir)
    server.verbose = args.verbose
    port = server.server_address[1]
    with open(os.path.join(state_dir, "port.tmp"), "w") as f:
        f.write("%d\n" % port)
    os.replace(os.path.join(state_dir, "port.tmp"), os.path.join(state_dir, "port"))
    print("listening on 127.0.0.1:%d" % port, flush=True)
    print("QUILLOMAT_SERVICE_HOST=127.0.0.1:%d" % port, flush=True)
    print("QUILLOMAT_EXTRA_CA=%s" % ca_pem, flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
