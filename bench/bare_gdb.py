"""Run by gdb for bench/recording.py: the recorder's breakpoints on the same
program (its line stops, its watchers and its keeper of freed memory), with
empty handlers, continued from one stop to the next until as many
line stops as the recorder made. What recording costs beyond it is the
recorder's own.

    gdb -batch -nx -x bare_gdb.py --args PROGRAM     (BARE_STOPS: how many)
"""

import os
import tempfile

from fredptr.recording import gdb_target
from fredptr.recording.recorder import Recorder


def main():
    target = gdb_target.GdbTarget()
    with tempfile.TemporaryDirectory() as scratch:
        recorder = Recorder(target, scratch, 10**9)
        recorder.check_program(gdb_target.REGISTERS_READ)
        for name in ("fred_made", "fred_destroyed", "fred_serviced", "owner_destroyed"):
            setattr(recorder.lives, name, lambda: None)
        recorder.lives.owner_made = lambda kind: None
        target.start(os.devnull, os.path.join(scratch, "out"), os.path.join(scratch, "err"))
        recorder.set_breakpoints()
        target.keep_freed(lambda pointer: None)
        wanted, stops = int(os.environ["BARE_STOPS"]), 0
        while stops < wanted:
            how, pc = target.resume()
            if how != "stopped":
                break
            stops += pc in recorder.line_pcs
        if target.running():
            target.kill()


main()
