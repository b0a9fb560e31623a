#!/usr/bin/env python3
"""Prints how long the recorder takes: the demo's scenario, and a program of 1,000
steps. Targets: under 1 s and under 5 s. It prints and fails nothing: wall time
depends on the machine.

Usage: recording.py DEBUG_BUILD_DIR [GDB]
"""

import subprocess
import sys
import time
from pathlib import Path

RECORDER = Path(__file__).resolve().parent.parent / "tools" / "ownership.py"


def seconds(program, *arguments, gdb="gdb"):
    best = None
    for _ in range(3):
        start = time.monotonic()
        subprocess.run(
            [sys.executable, str(RECORDER), "--gdb", gdb, "--quiet", str(program), *arguments],
            check=True,
            stdin=subprocess.DEVNULL,
        )
        elapsed = time.monotonic() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    build = Path(sys.argv[1])
    gdb = sys.argv[2] if len(sys.argv) > 2 else "gdb"
    cases = [
        ("the demo's scenario", build / "src" / "fredptr-demo", (), 1.0),
        (
            "1,000 steps",
            build / "examples" / "learner_programs" / "learner-endless",
            ("--max-steps", "1000"),
            5.0,
        ),
    ]
    for name, program, arguments, target in cases:
        print(
            f"{name:<22} {seconds(program, *arguments, gdb=gdb):6.2f} s "
            f"(target under {target:.0f} s, best of 3)"
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
