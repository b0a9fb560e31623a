"""The checks of a built exercise, each giving a Result: FredPtr's unit tests, the
program against what it must print, the recorder, and memcheck. What they find
stays data (the message, the file and line, the Fred, the line of the output),
read from what the programs and the recorder say, never from the checks' own
words."""

import dataclasses
import re
import shutil
import signal
import subprocess
from pathlib import Path

from ..variants.build_output import from_freed_memory, made_identifiers
from ..variants.unit_tests import failing_tests, listed_tests, run_tests
from .verdicts import Failure, Place, Result

TIMEOUT = 60


@dataclasses.dataclass(frozen=True)
class OutputFault:
    """What is wrong with what a program printed: the message, and the line of the
    output it is at (1-based), or None where it is at the end of the run; lines,
    the output lines it names, which may name a Fred."""

    message: str
    output_line: int | None = None
    lines: tuple[str, ...] = ()


def output_difference(expected, printed):
    """The first way printed differs from expected, or None."""
    for number, (want, got) in enumerate(zip(expected, printed), 1):
        if want != got:
            message = f"line {number} of its output is `{got}`, where `{want}` was expected"
            return OutputFault(message, number, (got, want))
    if len(printed) < len(expected):
        missing = expected[len(printed)]
        message = f"its output ends before line {len(printed) + 1}, `{missing}`"
        return OutputFault(message, None, (missing,))
    if len(printed) > len(expected):
        extra = printed[len(expected)]
        message = f"it prints more than expected from line {len(expected) + 1}: `{extra}`"
        return OutputFault(message, None, (extra,))
    return None


def missing_line(wanted, printed):
    """The first line the program must print, in order, that it does not."""
    at = 0
    for line in wanted:
        if line not in printed[at:]:
            return OutputFault(f"it does not print `{line}`, which the exercise asks for")
        at = printed.index(line, at) + 1
    return None


def text_rule_failure(entry, text):
    """What the exercise asks its source to keep, or to be without, that it does
    not: where the answer is to delete code, emptying it must not pass."""
    for kept in entry.must_contain:
        if kept not in text:
            message = f"`{kept}` is gone, which the exercise asks to keep"
            return Failure("program", message, Place(entry.edit))
    for pattern in entry.must_not_contain:
        found = re.search(pattern, text)
        if found:
            line = text[: found.start()].count("\n") + 1
            message = f"line {line} still has `{found[0]}`, which the exercise asks to be without"
            return Failure("program", message, Place(entry.edit, line))
    return None


def statement_at(recorded, output_line):
    """The file and line of the statement that printed that line of the output, or,
    for None or a line never printed, of the statement that printed the last line
    (the last statement run, where it printed nothing)."""
    steps = [step for step in recorded["steps"] if step.get("line")]
    if not steps:
        return None
    file = Path(recorded["source"]["path"]).name
    wanted = output_line or sum(len(step["printed"]) for step in steps)
    count = 0
    for step in steps:
        count += len(step["printed"])
        if count >= wanted:
            return Place(file, step["line"])
    return Place(file, steps[-1]["line"])


def fred_named(lines, printed):
    """The Fred the first of lines to name one names, if the run made it: an
    identifier read from a destroyed Fred's memory names none."""
    for line in lines:
        found = re.search(r"ID=(\d+)", line)
        if found:
            return int(found[1]) if int(found[1]) in made_identifiers(printed) else None
    return None


def describe_end(returncode):
    if returncode < 0:
        return f"killed by {signal.Signals(-returncode).name}"
    return f"status {returncode}"


def run_program(program):
    """(the lines it printed, how it ended, or None if it ended with 0)."""
    try:
        ran = subprocess.run(
            ["setarch", "-R", str(program)],
            input="\n",
            capture_output=True,
            text=True,
            timeout=TIMEOUT,
            check=False,
        )
    except subprocess.TimeoutExpired as timed_out:
        printed = (timed_out.stdout or b"").decode(errors="replace").splitlines()
        return printed, f"it does not end within {TIMEOUT} s"
    ending = None if ran.returncode == 0 else f"it ends with {describe_end(ran.returncode)}"
    return ran.stdout.splitlines(), ending


def program_check(entry, program, expected, source_text, recorded=None):
    """The program against what it must print (expected, for an owner exercise),
    and its exit status. recorded, the program's recording if there is one, places
    a fault in the output at the statement that printed it."""
    printed, ending = run_program(program)
    printed = from_freed_memory(printed)
    if entry.is_program:
        fault = missing_line(entry.must_print, printed)
        if fault is None:
            failure = text_rule_failure(entry, source_text)
            if failure is not None:
                return Result("program", failure.message, failure)
    else:
        fault = output_difference(expected, printed)
    if fault is None and ending is None:
        return Result("program", "prints what it must")
    fault = fault or OutputFault(ending)
    place = statement_at(recorded, fault.output_line) if recorded else None
    fred = None if entry.is_program else fred_named(fault.lines, printed)
    return Result("program", fault.message, Failure("program", fault.message, place, fred))


def life_of(recorded, fred):
    """A Fred's life in a record, whether its keys are numbers or, read back from
    JSON, strings."""
    freds = recorded["freds"]
    return freds.get(fred, freds.get(str(fred), {}))


def recorder_check(entry, recorded):
    """No findings, every Fred destroyed, and each copy from the Fred the exercise
    names."""
    steps = recorded["steps"]
    if recorded["findings"]:
        found = recorded["findings"][0]
        step = steps[found["step"]]
        message = f"{found['kind']} at line {step['line']} (`{step['code']}`)"
        # Only the learner's own program is theirs to look at.
        place = Place(entry.edit, step["line"]) if entry.is_program else None
        return Result("recorder", message, Failure("recorder", message, place, found["fred"]))
    alive = [int(fred) for fred, life in recorded["freds"].items() if life["destroyed"] is None]
    copies = entry.copied if entry.is_program else ()
    miscopied = [
        (fred, source)
        for fred, source in copies
        if life_of(recorded, fred).get("copied_from") != source
    ]
    if alive:
        fred, message = alive[0], f"Fred {alive[0]} is never destroyed"
    elif miscopied:
        fred, source = miscopied[0]
        message = f"Fred {fred} is not a copy of Fred {source}, as the exercise asks"
    else:
        return Result("recorder", "no findings, and every Fred destroyed once")
    made = steps[life_of(recorded, fred)["made"]]["line"]
    place = Place(Path(recorded["source"]["path"]).name, made)
    return Result("recorder", message, Failure("recorder", message, place, fred))


def unit_test_failure(test, ran):
    """The failure of a test that failed: the first assertion's place and message,
    up to the next one, or how the process ended where it crashed."""
    said = ran.stdout + ran.stderr
    place = re.search(r"^(.+?):(\d+): Failure$", said, re.M)
    if place is None:
        message = f"{test}: it crashed: {describe_end(ran.returncode)}"
        return Failure("unit tests", message, Place("FredPtrTest.cpp"))
    rest = said[place.end() :].strip()
    following = re.search(r"^(.+?):(\d+): Failure$|^\[  FAILED", rest, re.M)
    message = "\n".join(rest[: following.start() if following else None].strip().splitlines()[:12])
    return Failure("unit tests", f"{test}: {message}", Place(Path(place[1]).name, int(place[2])))


def unit_test_check(entry, program):
    """FredPtr's unit tests but those the exercise changes. They run together
    first; if that fails, each runs on its own, since one may crash the process or
    spoil the next."""
    names = [test for test in listed_tests(program) if test not in entry.changed_tests]
    failures = []
    if names and run_tests(program, names).returncode != 0:
        failures = failing_tests(program, names)
    passed = f"{len(names) - len(failures)} of {len(names)} pass"
    if not failures:
        return Result("unit tests", passed)
    test, ran = failures[0]
    return Result("unit tests", f"{passed}; first failing {test}", unit_test_failure(test, ran))


def memcheck_check(program):
    if not shutil.which("valgrind"):
        return None
    memcheck = subprocess.run(
        ["valgrind", "-q", "--error-exitcode=99", "--leak-check=full", str(program)],
        input="\n",
        capture_output=True,
        text=True,
        timeout=TIMEOUT,
        check=False,
    )
    if memcheck.returncode != 99:
        return Result("memcheck", "nothing to report")
    said = next((line for line in memcheck.stderr.splitlines() if line.strip("= ")), "an error")
    message = re.sub(r"^==\d+== ", "", said)
    return Result("memcheck", message, Failure("memcheck", message))
