#!/usr/bin/env python3
"""Prints how long the recorder takes, beside bare gdb on the same breakpoints
with empty handlers, in the same run, and the machine's load. It fails nothing:
wall time depends on the machine.

    the demo's scenario                         target under 1 s
    1,000 and 5,000 steps of a loop             within 1.3 times bare gdb
    1,000 Freds held from the heap, unseen      under 30 s

Usage: recording.py DEBUG_BUILD_DIR [GDB]
"""

import os
import subprocess
import sys
import time
from pathlib import Path

from fredptr.recording import launch

HERE = Path(__file__).resolve().parent


def best_of(runs, action):
    best = None
    for _ in range(runs):
        start = time.monotonic()
        result = action()
        elapsed = time.monotonic() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def recording(program, gdb, runs=3, **options):
    return best_of(runs, lambda: launch.record_raw(str(program), gdb=gdb, **options))


def bare(program, gdb, stops, runs=3):
    command = [gdb, "-batch", "-nx", "-x", str(HERE / "bare_gdb.py"), "--args", str(program)]
    environment = dict(os.environ, BARE_STOPS=str(stops))
    return best_of(
        runs,
        lambda: subprocess.run(
            command, env=environment, stdin=subprocess.DEVNULL, capture_output=True, check=True
        ),
    )[0]


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("Usage: recording.py DEBUG_BUILD_DIR [GDB]")
    build = Path(sys.argv[1])
    gdb = sys.argv[2] if len(sys.argv) > 2 else "gdb"
    programs = build / "examples" / "learner_programs"
    loads = " ".join(f"{load:.1f}" for load in os.getloadavg())
    print(f"load averages {loads}, {os.cpu_count()} cores")
    seconds, _ = recording(build / "src" / "fredptr-demo", gdb)
    print(f"{'the demo':<34} {seconds:6.2f} s (target under 1 s, best of 3)")
    # Recorder and bare gdb in turns, so that a change in the machine's load
    # falls on both; the best of each.
    # One turn at 5,000 steps: it takes half a minute, and says as much as two.
    for steps, runs in ((1000, 3), (5000, 1)):
        seconds = floor = None
        for _ in range(runs):
            took, raw = recording(
                programs / "learner-endless", gdb, 1, max_steps=steps, time_limit=300
            )
            seconds = took if seconds is None else min(seconds, took)
            took = bare(programs / "learner-endless", gdb, raw["stops"], 1)
            floor = took if floor is None else min(floor, took)
        print(
            f"{f'{steps:,} steps':<34} {seconds:6.2f} s, bare gdb {floor:5.2f} s: "
            f"{seconds / floor:4.2f}x (target within 1.3x, "
            + (f"best of {runs})" if runs > 1 else "one run)")
        )
    seconds, raw = recording(programs / "learner-many", gdb, 1, max_steps=20000, time_limit=300)
    print(
        f"{'1,000 Freds held from the heap':<34} {seconds:6.2f} s for {len(raw['steps']):,} steps "
        "(target under 30 s)"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
