#!/usr/bin/env python3
"""The demo packages as the launcher receives them: the stand-in started with --demo and
--demo-packages serves, for every model of its catalogue, a ZIP package at the model's "pcUrl"
holding exactly "<macName>.exe", the demo model application; at least one package carries no
Unix modes, as packages made on Windows do.

    check_demopackages.py SOURCE_DIR BUILD_DIR
"""
import io
import json
import os
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.request
import zipfile


def main():
    source, build = sys.argv[1], sys.argv[2]
    standin = os.path.join(source, "tools", "service-standin", "standin.py")
    packages = os.path.join(build, "demo-packages")
    with open(os.path.join(build, "bin", "quillomat-demoapp"), "rb") as f:
        program = f.read()

    with tempfile.TemporaryDirectory() as state:
        server = subprocess.Popen([sys.executable, standin, "--port", "0", "--state-dir", state,
                                   "--demo", "--demo-packages", packages],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            port = None
            deadline = time.monotonic() + 30
            while port is None and time.monotonic() < deadline:
                line = server.stdout.readline()
                if not line:
                    break
                if line.startswith("listening on 127.0.0.1:"):
                    port = int(line.rsplit(":", 1)[1])
            assert port, "stand-in did not start"
            context = ssl.create_default_context(cafile=os.path.join(state, "certs", "ca.pem"))
            base = "https://127.0.0.1:%d" % port

            def get(url):
                with urllib.request.urlopen(url, context=context, timeout=30) as reply:
                    return reply.read()

            catalogue = json.loads(get(base + "/api/v1/machine/collectionInfo?langMark=en"))
            models = catalogue["data"]["macList"]
            assert len(models) >= 2, models
            windows_made = 0
            for model in models:
                package = zipfile.ZipFile(io.BytesIO(get(model["pcUrl"])))
                names = package.namelist()
                assert names == [model["macName"] + ".exe"], (model["macName"], names)
                info = package.getinfo(names[0])
                assert package.read(info) == program, model["macName"] + ": not the demo program"
                assert package.testzip() is None
                if info.create_system == 0:
                    windows_made += 1
                    assert info.external_attr >> 16 == 0, "a Windows-made entry has no Unix mode"
                else:
                    assert (info.external_attr >> 16) & 0o100, "a Unix-made entry is executable"
                print("ok", model["macName"], model["pcUrl"], "windows-made" if
                      info.create_system == 0 else "unix-made")
            assert windows_made >= 1, "no package made as on Windows"
        finally:
            server.terminate()
            server.wait(10)


if __name__ == "__main__":
    main()
