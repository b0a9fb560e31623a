"""Runs a program under gdb with the recorder, and returns its raw record, or the
record made of it: the one way in for every tool that records."""

import json
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

from . import record as model

RECORDER = Path(__file__).resolve().parent / "recorder.py"


class CannotRecord(Exception):
    """Nothing could be recorded; the message says why, for the person who asked."""


def record_raw(program, arguments=(), stdin=None, max_steps=2000, gdb="gdb", time_limit=30):
    if shutil.which(gdb) is None:
        raise CannotRecord(
            f"{gdb} is not installed: it comes with Debian's gdb package (apt-get install gdb)"
        )
    if not os.path.isfile(program) or not os.access(program, os.X_OK):
        raise CannotRecord(f"{program} is not a program: build it first")
    if stdin is not None and not os.path.isfile(stdin):
        raise CannotRecord(f"{stdin}: no such file, for standard input")
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "raw.json")
        environment = dict(
            os.environ,
            RECORDING_OUT=out,
            RECORDING_MAX_STEPS=str(max_steps),
            RECORDING_TIME_LIMIT=str(time_limit),
            RECORDING_STDIN=os.path.abspath(stdin) if stdin else os.devnull,
        )
        command = [
            gdb,
            "-batch",
            "-nx",
            "-x",
            str(RECORDER),
            "--args",
            os.path.abspath(program),
            *arguments,
        ]
        try:
            result = subprocess.run(
                command,
                env=environment,
                stdin=subprocess.DEVNULL,
                capture_output=True,
                text=True,
                # The recorder stops the program at its time limit; this is for
                # a gdb that hangs.
                timeout=time_limit + 120,
                check=False,
            )
        except subprocess.TimeoutExpired as error:
            raise CannotRecord(f"gdb did not finish within {time_limit + 120:g} s") from error
        if not os.path.exists(out):
            raise CannotRecord("gdb could not record it:\n" + result.stdout + result.stderr)
        with open(out, encoding="utf-8") as recorded:
            raw = json.load(recorded)
    if "refused" in raw:
        raise CannotRecord(f"{program}: {raw['refused']}")
    return raw


def record(program, arguments=(), stdin=None, max_steps=2000, gdb="gdb", time_limit=30):
    """The record of one run of the program."""
    return model.build(record_raw(program, arguments, stdin, max_steps, gdb, time_limit))
