#!/usr/bin/env python3
"""The stand-in's certificates: each ECDSA signature, the authority's own and the server's, has
both halves at the curve's full 32 bytes, even when openssl's first signature has a shorter one
(wine's certificate checker refuses those), and the server's certificate still verifies against
the authority.

To show the re-signing, openssl is made to hand out a short signature first: its first signature
of each certificate is repeated until one half is short. Whether a half is short is read with
openssl's own parser, not the stand-in's.

    check_standincerts.py SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile


def signature_halves(pem):
    """Byte lengths of r and s, as openssl's ASN.1 parser shows them."""
    outline = subprocess.run(["openssl", "asn1parse", "-in", pem], check=True,
                             capture_output=True, text=True).stdout.splitlines()
    bit_string = outline[-1].split(":")[0].strip()
    inner = subprocess.run(["openssl", "asn1parse", "-in", pem, "-strparse", bit_string],
                           check=True, capture_output=True, text=True).stdout.splitlines()
    values = [line.rsplit(":", 1)[1].strip() for line in inner if "INTEGER" in line]
    assert len(values) == 2, inner
    return tuple(len(value.lstrip("0")) // 2 + len(value.lstrip("0")) % 2 for value in values)


def main():
    sys.path.insert(0, os.path.join(sys.argv[1], "tools", "service-standin"))
    import standin

    real_openssl = standin.run_openssl
    signings = {}  # output file -> how many times the stand-in asked for it

    def openssl_short_first(*args):
        real_openssl(*args)
        if "-out" not in args or args[0] not in ("req", "x509"):
            return
        out = args[list(args).index("-out") + 1]
        if not out.endswith(".pem"):
            return  # the request (CSR), which carries no signature read by clients
        signings[out] = signings.get(out, 0) + 1
        if signings[out] > 1:
            return
        for _ in range(5000):  # about one signature in 128 has a short half
            if min(signature_halves(out)) < 32:
                return
            real_openssl(*args)
        raise SystemExit("openssl gave no short signature in 5000 attempts")

    standin.run_openssl = openssl_short_first
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        ca, server, _ = standin.make_certificates(folder, "IP:127.0.0.1,DNS:localhost")
        for pem in (ca, server):
            name = os.path.basename(pem)
            if signings.get(pem, 0) < 2:
                failures.append("%s signed %d time(s): the short first signature was kept"
                                % (name, signings.get(pem, 0)))
            halves = signature_halves(pem)
            if halves != (32, 32):
                failures.append("%s: signature halves %s, expected (32, 32)" % (name, halves))
        verified = subprocess.run(["openssl", "verify", "-CAfile", ca, server],
                                  capture_output=True, text=True)
        if verified.returncode != 0:
            failures.append("server certificate does not verify: " + verified.stdout
                            + verified.stderr)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print("both signatures whole after %s signings" % sorted(signings.values()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
