#!/usr/bin/env python3
"""Prints how the recorded page copes with a long run, in Debian's Chromium: a
made-up record of 20,000 steps and 1,000,000 printed lines, its load, and how
long showing a step takes at its start, middle and end. Target: any step under
50 ms. It fails nothing but a page that does not load.

Usage: page_bench.py [CHROMIUM]   (needs Node.js and `npm ci --prefix tests/page`)
"""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from fredptr.recording import page, record

HERE = Path(__file__).resolve().parent

STEPS, LINES_PER_STEP = 20_000, 50


def long_run():
    """A raw record of a loop: an owner remade on every pass, printing as it goes."""
    steps = []
    for index in range(STEPS):
        fred = index // 2
        holder = {
            "kind": "FredPtr",
            "frame": "main",
            "object": 0x7000,
            "address": 0x1000 + 0x10 * fred,
            "fred": fred,
            "was": None,
        }
        steps.append(
            {
                "line": 6 + index % 2,
                "last_line": 6 + index % 2,
                "function": "main",
                "code": "FredPtr looped(new Fred);" if index % 2 == 0 else "}",
                "note": "",
                "printed": [f"line {index * LINES_PER_STEP + n}" for n in range(LINES_PER_STEP)],
                "events": [],
                "holders": {"looped": holder},
                "unreferenced": [],
            }
        )
    freds = {
        str(fred): {"made": 2 * fred, "copied_from": None, "destroyed": 2 * fred + 1}
        for fred in range(STEPS // 2)
    }
    text = (
        "int main() {\n    for (;;) {\n"
        + "\n" * 3
        + "        FredPtr looped(new Fred);\n    }\n}\n"
    )
    return {
        "program": "loop",
        "source": {"path": "loop.cpp", "text": text},
        "steps": steps,
        "freds": freds,
        "ended": {"how": "step limit", "steps": STEPS, "unfinished": False},
    }


def main():
    # The browser is launched by its path, which playwright wants.
    chromium = shutil.which(sys.argv[1] if len(sys.argv) > 1 else "chromium")
    if chromium is None:
        print("page_bench.py: no Chromium found", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as scratch:
        html = Path(scratch) / "long.html"
        html.write_text(page.html(record.build(long_run())), encoding="utf-8")
        print(
            f"a page of {STEPS:,} steps and {STEPS * LINES_PER_STEP:,} printed lines: "
            f"{html.stat().st_size / 1e6:.0f} MB"
        )
        return subprocess.run(
            ["node", str(HERE / "page_bench.mjs"), str(html)],
            env=dict(os.environ, CHROMIUM=chromium),
            check=False,
        ).returncode


if __name__ == "__main__":
    sys.exit(main())
