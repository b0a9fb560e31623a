"""What the recorder refuses to record, before it runs anything, each with the
reason and what to do: a program it cannot read truly, or one it cannot tell is
built from this project's library."""

import os
import re

OPTIMISATION = re.compile(r"(?:^|\s)(-O\S*)")
DEBUG_LEVEL = re.compile(r"(?:^|\s)(-g\S*)")
REBUILD = "build it with the debug preset (cmake --preset debug && cmake --build --preset debug)"
ARCHITECTURES = ("i386:x86-64",)


class Refused(Exception):
    """The program cannot be recorded; the message says why and what to do."""


def compiled_unfit(producer):
    """Why a build, as its debug information's producer says it was made, cannot be
    recorded truly, or None. Only g++'s producer names its flags; the last -O and
    the last -g given are the ones in force."""
    if not producer.startswith("GNU C++"):
        compiler = producer.split(" version")[0] or "an unknown compiler"
        return (
            f"it is built by {compiler}, not g++, whose builds alone the recorder reads "
            f"truly: {REBUILD}"
        )
    optimisation = OPTIMISATION.findall(producer)
    if optimisation and optimisation[-1] != "-O0":
        return (
            f"it is built with optimisation ({optimisation[-1]}), which leaves statements and "
            f"variables out: {REBUILD}"
        )
    debug = DEBUG_LEVEL.findall(producer)
    if debug and debug[-1] in ("-g0", "-g1", "-gline-tables-only"):
        return f"its debug information ({debug[-1]}) has no variables, so no holders: {REBUILD}"
    return None


def check(program, registers_read):
    """main's source file, if the program can be recorded; Refused if not.
    program: what gdb reads of it (gdb_program.GdbProgram); registers_read: the
    architecture and registers the recorder reads, for the reason."""
    if program.architecture() not in ARCHITECTURES:
        raise Refused(
            f"it is built for {program.architecture()}, and the recorder reads "
            f"the registers of {registers_read} alone"
        )
    source_path = program.main_source()
    if source_path is None:
        if not program.has_symbols():
            raise Refused(f"it is stripped, of its symbols and its debug information: {REBUILD}")
        if not program.has_fred_code():
            raise Refused("it is not built from this project's library: it has no Fred")
        raise Refused(f"it has no debug information: {REBUILD}")
    if not program.has_fred_type():
        raise Refused("it is not built from this project's library: it has no Fred")
    if not os.path.isfile(source_path):
        raise Refused(f"gdb cannot find its source file {source_path}")
    refusal = compiled_unfit(program.producer())
    if refusal:
        raise Refused(refusal)
    if os.path.getmtime(source_path) > os.path.getmtime(program.path()):
        raise Refused(
            f"{source_path} is newer than the program, so its lines are not the "
            "program's: rebuild it (cmake --build --preset debug)"
        )
    return source_path
