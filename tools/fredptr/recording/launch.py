"""Runs a program under gdb with the recorder, and returns its raw record, or the
record made of it: the one way in for every tool that records."""

import json
import os
import shutil
import stat
from pathlib import Path

from ..variants import run
from .record import build as record_of

# The folder the package is in, for gdb's Python to import it from.
PACKAGE_FOLDER = Path(__file__).resolve().parents[2]


class CannotRecord(Exception):
    """Nothing could be recorded; the message says why, for the person who asked."""


def record_raw(
    program, arguments=(), stdin=None, max_steps=2000, gdb="gdb", time_limit=30, runs=None
):
    """The raw record of one run of the program, as recorder.py writes it;
    CannotRecord where there is none. Among runs (variants.run.Runs), it is
    stopped with them."""
    check_runnable(program, stdin, gdb)
    with run.scratch("record") as folder:
        scratch = str(folder)
        out = os.path.join(scratch, "raw.json")
        environment = dict(
            os.environ,
            RECORDING_OUT=out,
            RECORDING_MAX_STEPS=str(max_steps),
            RECORDING_TIME_LIMIT=str(time_limit),
            RECORDING_STDIN=read_once(stdin, scratch) if stdin else os.devnull,
            PYTHONPATH=os.pathsep.join(
                filter(None, [str(PACKAGE_FOLDER), os.environ.get("PYTHONPATH")])
            ),
        )
        command = [
            gdb,
            "-batch",
            "-nx",
            "-ex",
            "python from fredptr.recording import recorder; recorder.main()",
            "--args",
            os.path.abspath(program),
            *arguments,
        ]
        # The recorder stops the program at its time limit; this is for a gdb
        # that hangs.
        said = run_gdb(command, environment, time_limit + 120, scratch, runs)
        if not os.path.exists(out):
            last = [line for line in said.splitlines() if line.strip()][-1:] or ["nothing"]
            raise CannotRecord(f"gdb could not record it; its last word: {last[0]}")
        with open(out, encoding="utf-8") as recorded:
            raw = json.load(recorded)
    if "refused" in raw:
        raise CannotRecord(f"{program}: {raw['refused']}")
    return raw


def check_runnable(program, stdin, gdb):
    """CannotRecord, said for the person who asked, where gdb, the program or its
    standard input is missing."""
    if shutil.which(gdb) is None:
        raise CannotRecord(
            f"{gdb} is not installed: it comes with Debian's gdb package (apt-get install gdb)"
        )
    if not os.path.isfile(program) or not os.access(program, os.X_OK):
        raise CannotRecord(f"{program} is not a program: build it first")
    if stdin is not None and (not os.path.exists(stdin) or os.path.isdir(stdin)):
        raise CannotRecord(f"{stdin}: no such file, for standard input")
    if stdin is not None and not os.access(stdin, os.R_OK):
        raise CannotRecord(f"{stdin} cannot be read, for standard input")


def read_once(stdin, scratch):
    """The file the program's standard input comes from, by its absolute path: a
    pipe, as <(...) gives, is read once into scratch, since gdb's shell would
    open it anew."""
    if not stat.S_ISFIFO(os.stat(stdin).st_mode):
        return os.path.abspath(stdin)
    copied = os.path.join(scratch, "stdin")
    with open(stdin, "rb") as given, open(copied, "wb") as kept:
        shutil.copyfileobj(given, kept)
    return copied


def run_gdb(command, environment, seconds, scratch, runs=None):
    """What gdb said, run confined as a variant's program is (it runs the
    program), so that nothing it starts outlives it, killed past seconds; its
    recorder writes in scratch."""
    ran = run.run(
        command,
        env=environment,
        time_limit=seconds,
        same_addresses=False,  # gdb turns the program's randomisation off itself
        confined=True,
        writable=[scratch],
        runs=runs,
    )
    if isinstance(ran.ending, run.TimedOut):
        raise CannotRecord(f"gdb did not finish within {seconds:g} s")
    if isinstance(ran.ending, run.NotStarted):
        raise CannotRecord(f"gdb {run.describe(ran.ending)}")
    return ran.stdout + ran.stderr


def record(
    program,
    arguments=(),
    stdin=None,
    max_steps=2000,
    gdb="gdb",
    time_limit=30,
    services=False,
    runs=None,
):
    """The record of one run of the program, with the services of its Freds as
    events if asked for (services)."""
    raw = record_raw(program, arguments, stdin, max_steps, gdb, time_limit, runs)
    return record_of(raw, services)
