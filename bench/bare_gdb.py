"""Run by gdb for bench/recording.py: the recorder's breakpoints on the same
program (its line stops, its watchers and its keeper of freed memory), with
empty handlers, continued from one stop to the next until as many
line stops as the recorder made. What recording costs beyond it is the
recorder's own.

    gdb -batch -nx -x bare_gdb.py --args PROGRAM     (BARE_STOPS: how many)
"""

import os
import tempfile

from fredptr.recording import gdb_target, refusals, source, stops
from fredptr.recording.gdb_stops import Noter


def main():
    target = gdb_target.connect()
    recorded = source.File(refusals.check(target.program, gdb_target.REGISTERS_READ))
    with tempfile.TemporaryDirectory() as scratch:
        process = target.process
        process.start(os.devnull, os.path.join(scratch, "out"), os.path.join(scratch, "err"))
        line_pcs, _ = stops.stop_at_lines(target.stops, recorded)
        for function, _ in stops.WATCHED:
            for entry in target.stops.entries_of(function):
                Noter(f"*{entry:#x}", lambda: None)
        target.stops.keep_freed(lambda pointer: None)
        wanted, stopped = int(os.environ["BARE_STOPS"]), 0
        while stopped < wanted:
            how, pc = process.resume()
            if how != "stopped":
                break
            stopped += pc in line_pcs
        if process.running():
            process.kill()


main()
