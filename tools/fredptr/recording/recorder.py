"""The recorder's run: runs a program one statement at a time and notes, after each,
every holder of a Fred it can see and every life of a Fred.

Started by launch.py inside gdb, never by hand, with the package on PYTHONPATH:

    gdb -batch -nx -ex "python from fredptr.recording import recorder; recorder.main()" \\
        --args PROGRAM ARGUMENT...

with RECORDING_OUT naming the JSON file the raw record goes to, RECORDING_STDIN
the file standard input comes from, RECORDING_MAX_STEPS the step limit and
RECORDING_TIME_LIMIT the time limit, in seconds.

The recorded source file is the one that defines main. gdb stops at every entry
of its line table (but for function entries, which are prologues), so it stops
in main and in every function beside it, whoever calls them, and never in the
library (stops.py); steps.py makes steps of the stops. Breakpoints that never
stop the program watch Fred's constructors and destructor, and those of FredPtr
and std::unique_ptr<Fred>, so that a life is known by what happened to it, not
by what its memory reads later (lives.py).

What it writes is raw, in the format docs/recording.md describes: addresses
resolved to the Freds that lived there. What they mean (states, leaks,
findings) is record.py's to say.
"""

import json
import os
import signal
import threading

from . import refusals, source, stops
from .output import Output
from .steps import Steps


class Recorder:
    def __init__(self, target, scratch, max_steps, time_limit=30):
        """target: a gdb_target.GdbTarget; scratch: a folder for the program's output."""
        self.target = target
        self.max_steps = max_steps
        self.time_limit = time_limit
        self.out_of_time = False
        self.output = Output(scratch)
        self.warnings = []  # what the record cannot be true to, in order
        self.source = self.steps = None
        self.line_pcs = set()
        self.ended = None

    def check_program(self, registers_read):
        """Refused, if the program cannot be recorded."""
        self.source = source.File(refusals.check(self.target.program, registers_read))
        self.steps = Steps(self.target, self.source, self.output, self.max_steps)
        self.steps.closed = self.check_faithful

    def warn(self, kind):
        if kind not in self.warnings:
            self.warnings.append(kind)

    def check_faithful(self):
        """After a step: what would make the record untrue, said once each."""
        process = self.target.process
        if "threads" not in self.warnings and process.threads() > 1:
            self.warn("threads")
        if len(self.steps.steps) == 1 and process.statically_linked():
            self.warn("static")

    def start(self, stdin):
        """Starts the program, and sets every stop and watcher, once its code is
        where it runs."""
        target, lives = self.target, self.steps.lives
        target.process.start(stdin, self.output.stdout_path, self.output.stderr_path)
        lives.stack = target.values.memory_ranges()["[stack]"]
        self.line_pcs, self.steps.last_lines = stops.stop_at_lines(target.stops, self.source)
        stops.watch_lives(target.stops, lives)
        stops.keep_freed(target.stops, lives)
        target.stops.stop_at_exit()
        target.stops.watch_forks(lambda: self.warn("fork"))
        target.stops.watch_own_buffering(lambda: self.warn("own buffering"))

    def start_clock(self):
        """After time_limit seconds, interrupts the program wherever it is, even in a
        call that blocks."""

        def interrupt():
            self.out_of_time = True
            try:
                os.kill(self.target.process.pid(), signal.SIGINT)
            except (ProcessLookupError, PermissionError):
                pass

        clock = threading.Timer(self.time_limit, interrupt)
        clock.daemon = True
        clock.start()
        return clock

    def run(self, stdin):
        self.start(stdin)
        clock = self.start_clock()
        deliver = None
        while self.ended is None:
            how, detail = self.target.process.resume(deliver)
            deliver = None
            if how == "exited":
                self.steps.exited()
                self.ended = {"how": "exited", "status": detail}
            elif how == "signal":
                deliver = self.signalled(detail)
            else:
                self.stopped(detail)
        clock.cancel()
        self.steps.finish()

    def signalled(self, name):
        """At a signal: the signal to deliver, where the program takes it, or None
        where it ends the run, at the time limit or as the program dies of it."""
        process, steps = self.target.process, self.steps
        if name == "SIGINT" and self.out_of_time:
            steps.close_where_stopped()
            seconds = self.time_limit
            self.ended = {
                "how": "time limit",
                "seconds": int(seconds) if seconds == int(seconds) else seconds,
                "steps": len(steps.steps),
            }
        elif process.takes_signal(name):  # handled or ignored: the program goes on
            return name
        else:
            steps.before_main_if_anything()
            steps.close_where_stopped()
            self.ended = {
                "how": "signal",
                "signal": name,
                "message": self.output.last_error_line(),
                "backtrace": self.target.frames.backtrace(),
            }
        process.kill()
        return None

    def stopped(self, pc):
        """At a breakpoint that stops the program."""
        target_stops, steps = self.target.stops, self.steps
        if target_stops.at_delete(pc):
            target_stops.free_now()  # this delete then frees what was kept a second time
            return
        call = target_stops.returned(pc)
        if call is not None:
            steps.continue_caller(call)
            if pc not in self.line_pcs:  # where the caller resumes, a line may begin
                return
        if target_stops.at_exit(pc):
            steps.main_returned()
            return
        if pc in self.line_pcs:
            self.ended = steps.stopped_at_line()
            if self.ended is not None:
                self.target.process.kill()

    def result(self):
        steps = self.steps
        return {
            "program": self.target.program.path(),
            "source": {"path": self.source.path, "text": self.source.text},
            "steps": steps.steps,
            "freds": {str(fred): life for fred, life in steps.lives.freds.items()},
            "ended": self.ended,
            "warnings": self.warnings,
            "stops": steps.stop_count,
        }


def main():
    from . import gdb_target

    out = os.environ["RECORDING_OUT"]
    recording = Recorder(
        gdb_target.connect(),
        os.path.dirname(out),
        int(os.environ.get("RECORDING_MAX_STEPS", "2000")),
        float(os.environ.get("RECORDING_TIME_LIMIT", "30")),
    )
    try:
        recording.check_program(gdb_target.REGISTERS_READ)
    except refusals.Refused as refusal:
        result = {"refused": str(refusal)}
    else:
        # Whatever fails in the recorder itself, what it recorded is kept, and the
        # failure said.
        try:
            recording.run(os.environ.get("RECORDING_STDIN", "/dev/null"))
        except Exception as failure:
            recording.ended = {
                "how": "recorder failure",
                "steps": len(recording.steps.steps),
                "message": f"{type(failure).__name__}: {failure}",
            }
        result = recording.result()
    with open(out, "w", encoding="utf-8") as written:
        json.dump(result, written)
