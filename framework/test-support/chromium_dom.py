"""Runs a page in headless Chromium and reads back the JSON it leaves in a <pre id=...>: how the
fixture scripts ask the web's reference engine for its answers."""
import html
import json
import os
import re
import subprocess
import sys
import tempfile


def answers(page, pre_id, extra_args=(), timeout=120):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "page.html")
        with open(path, "w") as f:
            f.write(page)
        # Without the network flags Chromium keeps reaching out, and this machine refuses it.
        args = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--window-size=1600,1200", *extra_args,
                f"--user-data-dir={os.path.join(tmp, 'profile')}", "--dump-dom", "file://" + path]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        dom = subprocess.run(args, capture_output=True, text=True, timeout=timeout,
                             check=True).stdout
    found = re.search(rf'<pre id="{pre_id}">(.*?)</pre>', dom, re.S)
    if not found:
        sys.exit(f"{os.path.basename(sys.argv[0])}: no {pre_id} in Chromium's output")
    return json.loads(html.unescape(found.group(1)))
