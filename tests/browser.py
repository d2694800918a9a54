"""A real browser for the tests that look at a picture: headless Chromium.

`screenshot(svg, png)` renders an SVG file as a user's browser shows it and
writes a PNG of it. `layout(svg)` loads the same file and returns the boxes
of its texts as the browser laid them out (in CSS pixels), so a test can tell
that labels are inside the picture and do not run into each other. Tests use
them through the `browser` fixture of conftest.py, which skips when no
Chromium is installed. Under Wine (the Windows pass) Chromium is this
machine's, run for the tests by tests/browser_service.py, which
$TESSARO_BROWSER_SERVICE names (host:port).
"""

import html
import json
import os
import pathlib
import re
import shutil
import socket
import subprocess
import tempfile

_NAMES = ("chromium", "chromium-browser", "google-chrome", "chrome")
TIMEOUT = 120
# find_chromium's answer where Chromium is reached through the service.
SERVICE = "browser service"


def find_chromium():
    """The Chromium executable on PATH (or $TESSARO_CHROMIUM), SERVICE where
    $TESSARO_BROWSER_SERVICE names the service, else None."""
    if os.environ.get("TESSARO_BROWSER_SERVICE"):
        return SERVICE
    named = os.environ.get("TESSARO_CHROMIUM")
    if named:
        return shutil.which(named)
    for name in _NAMES:
        found = shutil.which(name)
        if found:
            return found
    return None


def _run(chromium, args, profile):
    # --no-sandbox: CI runs as root, where Chromium's sandbox refuses to start.
    flags = [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--hide-scrollbars",
        "--no-first-run",
        "--mute-audio",
        f"--user-data-dir={profile}",
        *args,
    ]
    # Chromium (and the shell script that starts it on some systems) is no
    # program of ours: it runs without the sanitizer runtime of the sanitizer
    # pass, under which it hangs.
    env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    if chromium == SERVICE:
        done = _through_service(flags)
    else:
        done = subprocess.run(
            [chromium, *flags], capture_output=True, text=True, timeout=TIMEOUT, env=env
        )
    if done.returncode != 0:
        raise RuntimeError(f"chromium failed ({done.returncode}): {done.stderr[-2000:]}")
    return done.stdout


def _through_service(flags):
    """One run of Chromium by tests/browser_service.py."""
    host, port = os.environ["TESSARO_BROWSER_SERVICE"].rsplit(":", 1)
    with socket.create_connection((host, int(port)), timeout=TIMEOUT + 30) as connection:
        connection.sendall(json.dumps({"args": flags}).encode() + b"\n")
        with connection.makefile("rb") as answer:
            done = json.loads(answer.readline())
    return subprocess.CompletedProcess(flags, done["returncode"], done["stdout"], done["stderr"])


def _page(svg_text, script=""):
    return (
        "<!DOCTYPE html><html><head><meta charset='utf-8'>"
        "<style>html,body{margin:0;padding:0;background:#fff}</style></head>"
        f"<body>{svg_text}{script}</body></html>"
    )


def _svg_size(svg_text):
    """The width and height the SVG asks for, in whole pixels (800x600 else)."""
    start = svg_text.find("<svg")
    head = svg_text[start : svg_text.find(">", start) + 1]
    size = []
    for name, default in (("width", 800), ("height", 600)):
        found = re.search(rf'\b{name}="([0-9.]+)(px)?"', head)
        size.append(int(float(found.group(1)) + 0.999) if found else default)
    return size


class Browser:
    def __init__(self, chromium):
        self.chromium = chromium

    def screenshot(self, svg_path, png_path, width=None, height=None):
        """Renders the SVG file at its own size (or width x height) into png_path."""
        with open(svg_path, encoding="utf-8") as file:
            svg_text = file.read()
        own_width, own_height = _svg_size(svg_text)
        width, height = width or own_width, height or own_height
        with tempfile.TemporaryDirectory() as folder:
            page = os.path.join(folder, "page.html")
            with open(page, "w", encoding="utf-8") as file:
                file.write(_page(svg_text))
            _run(
                self.chromium,
                [
                    f"--screenshot={os.path.abspath(png_path)}",
                    f"--window-size={width},{height}",
                    pathlib.Path(page).as_uri(),
                ],
                os.path.join(folder, "profile"),
            )
        return png_path

    def layout(self, svg_path):
        """The laid-out boxes of the SVG's texts and of its root:
        {"svg": box, "texts": [{"text", "x", "y", "width", "height", "id", "class"}]}."""
        with open(svg_path, encoding="utf-8") as file:
            svg_text = file.read()
        script = """<script>
        const box = e => { const r = e.getBoundingClientRect();
            return {x: r.x, y: r.y, width: r.width, height: r.height}; };
        const root = document.querySelector('svg');
        const texts = [...root.querySelectorAll('text')].map(e => Object.assign(box(e), {
            text: e.textContent, id: e.id || null,
            class: e.getAttribute('class') || null}));
        const out = document.createElement('pre');
        out.id = 'layout';
        out.textContent = JSON.stringify({svg: box(root), texts});
        document.body.appendChild(out);
        </script>"""
        width, height = _svg_size(svg_text)
        with tempfile.TemporaryDirectory() as folder:
            page = os.path.join(folder, "page.html")
            with open(page, "w", encoding="utf-8") as file:
                file.write(_page(svg_text, script))
            dom = _run(
                self.chromium,
                ["--dump-dom", f"--window-size={width},{height}", pathlib.Path(page).as_uri()],
                os.path.join(folder, "profile"),
            )
        start = dom.index('<pre id="layout">') + len('<pre id="layout">')
        return json.loads(html.unescape(dom[start : dom.index("</pre>", start)]))


def overlapping(boxes, margin=0.0):
    """The pairs of boxes (dicts with x, y, width, height) that overlap by more
    than `margin` pixels in both directions."""
    pairs = []
    for i, a in enumerate(boxes):
        for b in boxes[i + 1 :]:
            dx = min(a["x"] + a["width"], b["x"] + b["width"]) - max(a["x"], b["x"])
            dy = min(a["y"] + a["height"], b["y"] + b["height"]) - max(a["y"], b["y"])
            if dx > margin and dy > margin:
                pairs.append((a, b))
    return pairs


def outside(boxes, frame, margin=0.5):
    """The boxes that reach beyond `frame` by more than `margin` pixels."""
    return [
        b
        for b in boxes
        if b["x"] < frame["x"] - margin
        or b["y"] < frame["y"] - margin
        or b["x"] + b["width"] > frame["x"] + frame["width"] + margin
        or b["y"] + b["height"] > frame["y"] + frame["height"] + margin
    ]
