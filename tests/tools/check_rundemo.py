"""The demo script as a user runs it, with a home of its own: the whole road (stand-in, simulated
unit, download, the demo application's start and close) under Xvfb, then `quit`. It must end with
status 0, leave the home's Documents and .config folders exactly as they were (the demo has a
profile of its own in the build folder), and name its screenshots in plain ASCII with the state
number.

usage: check_rundemo.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import subprocess
import sys
import tempfile
import time

ROAD_TIMEOUT_S = 120


def snapshot(folder):
    """Every entry below folder with its kind, size and modification time."""
    entries = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            entries[os.path.relpath(path, folder)] = (st.st_mode, st.st_size, st.st_mtime_ns)
    return entries


def main():
    source_dir, build_dir = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="qmt-demo-") as tmp:
        home = os.path.join(tmp, "home")
        for folder in ("Documents", ".config"):
            os.makedirs(os.path.join(home, folder))
            with open(os.path.join(home, folder, "mine.txt"), "w") as f:
                f.write("the user's own\n")
        before = {f: snapshot(os.path.join(home, f)) for f in ("Documents", ".config")}
        shots = os.path.join(tmp, "shots")
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("XDG_") and k not in ("DISPLAY", "QT_QPA_PLATFORM")}
        env.update(HOME=home, BUILD_DIR=build_dir, QUILLOMAT_DEMO_PREBUILT="1",
                   QUILLOMAT_DEMO_SHOTS=shots, LANG="C.UTF-8")
        env.pop("QUILLOMAT_SERVICE_HOST", None)
        # Output to a file: a pipe nobody reads during the road would stall the launcher.
        log = open(os.path.join(tmp, "demo.log"), "w+b")
        demo = subprocess.Popen(["bash", os.path.join(source_dir, "scripts", "run-demo.sh")],
                                stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT,
                                env=env, cwd=source_dir)

        def output():
            log.seek(0)
            return log.read().decode(errors="replace")

        def stop():
            # The script's trap ends the stand-in, Xvfb and the launcher: give it the chance.
            if demo.poll() is None:
                demo.terminate()
                try:
                    demo.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    demo.kill()
                    demo.wait()
        try:
            # The road is over once the launcher is shown again after hiding for the application.
            deadline = time.monotonic() + ROAD_TIMEOUT_S
            back = False
            while time.monotonic() < deadline and demo.poll() is None and not back:
                time.sleep(0.5)
                names = sorted(os.listdir(shots)) if os.path.isdir(shots) else []
                hidden = [i for i, n in enumerate(names) if n.endswith("-hidden.png")]
                back = bool(hidden) and any(n.endswith("-shown.png") for n in names[hidden[0]:])
            if not back:
                stop()
                print(output())
                sys.exit("the demo did not go through the whole road: %s" %
                         (sorted(os.listdir(shots)) if os.path.isdir(shots) else "no screenshots"))
            time.sleep(1)  # the last shot is written
            demo.communicate(b"quit\n", timeout=60)
        finally:
            stop()
        if demo.returncode != 0:
            print(output())
            sys.exit("quit ended the demo with status %d, not 0" % demo.returncode)

        after = {f: snapshot(os.path.join(home, f)) for f in ("Documents", ".config")}
        if after != before:
            sys.exit("the demo changed the user's folders:\nbefore %r\nafter  %r" % (before, after))
        if sorted(os.listdir(home)) != [".config", "Documents"]:
            sys.exit("the demo wrote into the home: %s" % sorted(os.listdir(home)))
        profile = os.path.join(build_dir, "demo-profile")
        store = os.path.join(profile, "Documents", "KV_DSP_APP")
        if not os.path.isdir(store):
            sys.exit("no application store in the demo profile %s" % profile)

        names = sorted(os.listdir(shots))
        bad = [n for n in names if not re.fullmatch(r"\d\d-state\d+-(shown|hidden)\.png", n)]
        if bad:
            sys.exit("screenshot names not as expected: %s" % bad)
        states = [int(re.match(r"\d\d-state(\d+)", n).group(1)) for n in names]
        # Detecting, identified, the application running (hidden) and back.
        for state in (1, 2):
            if state not in states:
                sys.exit("no screenshot of state %d: %s" % (state, names))
        print("demo road with %d screenshots %s; quit gave 0; home untouched" % (len(names), names))


if __name__ == "__main__":
    main()
