#!/usr/bin/env python3
"""Prints how long the recorder takes: the demo's scenario, and a program of 1,000
steps. Targets: under 1 s and under 5 s. It prints and fails nothing: wall time
depends on the machine.

Usage: recording.py DEBUG_BUILD_DIR [GDB]
"""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))
from recording import launch  # noqa: E402


def seconds(program, gdb="gdb", **options):
    best = None
    for _ in range(3):
        start = time.monotonic()
        launch.record(str(program), gdb=gdb, **options)
        elapsed = time.monotonic() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    build = Path(sys.argv[1])
    gdb = sys.argv[2] if len(sys.argv) > 2 else "gdb"
    cases = [
        ("the demo's scenario", build / "src" / "fredptr-demo", {}, 1.0),
        (
            "1,000 steps",
            build / "examples" / "learner_programs" / "learner-endless",
            {"max_steps": 1000},
            5.0,
        ),
    ]
    for name, program, options, target in cases:
        print(
            f"{name:<22} {seconds(program, gdb=gdb, **options):6.2f} s "
            f"(target under {target:.0f} s, best of 3)"
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
