#!/usr/bin/env python3
"""Prints how long checking an exercise takes after a one-line edit, the case a
learner meets on every save: the first check builds what does not change (the
library, the unit tests' precompiled header), which later checks reuse; an edit
of FredPtr.h compiles the unit tests again. Target: under 3 s on 2
cores. It fails nothing: time depends on the machine.

Usage: learn.py [GDB]
"""

import os
import sys
import tempfile
import time

from fredptr.exercises import manifest
from fredptr.exercises.checking import check
from fredptr.exercises.workspace import Workspace


def main():
    gdb = sys.argv[1] if len(sys.argv) > 1 else "gdb"
    name = manifest.exercises()[0].name
    with tempfile.TemporaryDirectory() as folder:
        workspace = Workspace(folder)
        start = time.monotonic()
        check(name, workspace, gdb, out=lambda line: None)
        first = time.monotonic() - start
        timings = {}
        for file in ("FredPtr.cpp", "FredPtr.h"):
            edited = workspace.files(name) / file
            timings[file] = []
            for edit in range(3):
                edited.write_text(edited.read_text() + f"// edit {edit}\n", encoding="utf-8")
                start = time.monotonic()
                check(name, workspace, gdb, out=lambda line: None)
                timings[file].append(time.monotonic() - start)
    cores = len(os.sched_getaffinity(0))
    print(f"the first check of {name}: {first:.2f} s, building what later checks reuse")
    for file, taken in timings.items():
        print(
            f"a check after a one-line edit of {file}: {min(taken):.2f} s "
            f"(target under 3 s on 2 cores; best of 3, on {cores} cores)"
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
