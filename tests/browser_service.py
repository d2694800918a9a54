"""Lends this machine's headless Chromium to the Windows pass of the tests.

Wine starts a Linux program when a Windows one asks, but gives it no handle to
wait on, so the tests under the Windows interpreter cannot run Chromium
themselves. tools/test-windows starts this service (with this machine's
Python) on the loopback address; tests/browser.py, under Wine, sends it each
run of Chromium: one JSON line {"args": [...]}, whose paths are Windows paths
of Wine's drives, and gets one JSON line back, {"returncode", "stdout",
"stderr"}. The service writes its port into PORT_FILE once it listens, and
ends with its parent process, or after --lifetime seconds.

    python tests/browser_service.py PORT_FILE [--lifetime SECONDS]
"""

import argparse
import json
import os
import re
import socketserver
import subprocess
import sys
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

DRIVE_PATH = re.compile(r"^(--[\w-]+=|file:///)?([A-Za-z]):[\\/](.*)$", re.DOTALL)


def unix_arg(arg):
    """`arg` with a Windows path of Wine's drives (after an option's = or in
    a file URL) made the Unix path that the drive maps to."""
    found = DRIVE_PATH.match(arg)
    if not found:
        return arg
    prefix, drive, rest = found.groups()
    drives = os.path.join(os.environ["WINEPREFIX"], "dosdevices")
    root = os.path.realpath(os.path.join(drives, f"{drive.lower()}:"))
    path = os.path.join(root, rest.replace("\\", "/"))
    return ("file://" if prefix == "file:///" else prefix or "") + path


class Handler(socketserver.StreamRequestHandler):
    chromium = None

    def handle(self):
        try:
            request = json.loads(self.rfile.readline())
            args = [unix_arg(arg) for arg in request["args"]]
            done = subprocess.run(
                [self.chromium, *args], capture_output=True, text=True, timeout=browser.TIMEOUT
            )
            answer = {"returncode": done.returncode, "stdout": done.stdout, "stderr": done.stderr}
        except Exception:  # told to the test, which fails with it
            answer = {"returncode": -1, "stdout": "", "stderr": traceback.format_exc()}
        self.wfile.write(json.dumps(answer).encode() + b"\n")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port_file")
    parser.add_argument("--lifetime", type=float, default=3 * 3600)
    options = parser.parse_args()
    Handler.chromium = browser.find_chromium()
    if Handler.chromium is None:
        sys.exit("browser_service: Chromium is not installed")
    parent, end = os.getppid(), time.monotonic() + options.lifetime
    with Server(("127.0.0.1", 0), Handler) as server:
        threading.Thread(target=server.serve_forever, daemon=True).start()
        with open(options.port_file + ".part", "w") as file:
            file.write(str(server.server_address[1]))
        os.replace(options.port_file + ".part", options.port_file)
        while os.getppid() == parent and time.monotonic() < end:
            time.sleep(1)
        server.shutdown()


if __name__ == "__main__":
    main()
