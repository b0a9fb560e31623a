"""The recorder's contact with gdb, a part for each job: what the program is
(gdb_program.py), its process (gdb_process.py), where it stops and what is
watched (gdb_stops.py), where it is (gdb_frames.py), and its types, values and
memory (gdb_values.py). They are the only modules that import gdb; the others
take the parts they need, and their tests give them a fake.

The watchers read a call's arguments from its registers at the call's first
instruction, and a call is told apart by its frame's base: x86-64's rdi (this),
rsi (a copy's source) and rbp. A program built for another architecture is
refused.
"""

from typing import NamedTuple

import gdb

from .gdb_frames import GdbFrames
from .gdb_process import GdbProcess
from .gdb_program import GdbProgram
from .gdb_stops import GdbStops
from .gdb_values import GdbValues

REGISTERS_READ = "x86-64 (rdi, rsi, rbp)"


class GdbTarget(NamedTuple):
    program: GdbProgram
    process: GdbProcess
    stops: GdbStops
    frames: GdbFrames
    values: GdbValues


def connect():
    """gdb set up for recording, and the parts of the program it has loaded."""
    # The C library's debugging symbols (Debian's valgrind brings them, libc6-dbg)
    # are read only where the heap's search asks for glibc's own (GdbValues): gdb
    # indexing them at each start was half of what a short recording cost.
    debug_folders = gdb.parameter("debug-file-directory")
    for setting in (
        "pagination off",
        "confirm off",
        "print pretty off",
        "width 0",
        "startup-with-shell on",
        # Library functions are watched before their library is loaded.
        "breakpoint pending on",
        "debug-file-directory",
    ):
        gdb.execute(f"set {setting}")
    program, process = GdbProgram(), GdbProcess()
    frames = GdbFrames(program, process)
    return GdbTarget(
        program,
        process,
        GdbStops(program, process, frames),
        frames,
        GdbValues(program, debug_folders),
    )
