"""The checks of a built exercise, each giving a Result: FredPtr's unit tests, the
program against what it must print, the recorder, and memcheck. What they find
stays data (the message, the file and line, the Fred, the line of the output),
read from what the programs and the recorder say, never from the checks' own
words."""

import dataclasses
import re
from pathlib import Path

from ..recording import compare, vocabulary
from ..recording.source import lines as lexed_lines
from ..variants import run
from ..variants.identifiers import from_freed_memory, made_identifiers
from . import members
from .manifest import ROOT
from .verdicts import Failure, Place, Result

# The lines of a failed assertion's message the learner is shown.
MESSAGE_LINES = 12
# Each run's time limit, in seconds, by its check: the runs of a check take a
# second or two, and memcheck's ten times as long.
TIME_LIMITS = {"unit tests": 10, "program": 10, "recorder": 10, "memcheck": 60}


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


def where_printed_apart(recorded, solution):
    """The Place of the learner's statement where its run of a program first prints
    otherwise than the solution's run of the same program, lined up statement by
    statement; where the solution's run printed at a statement the learner's did
    not run, the learner's next statement. None where they print the same, or the
    statement is none of the program's (before or after main)."""
    pairs = compare.align(recorded, solution)
    steps, theirs = recorded["steps"], solution["steps"]
    for at, (mine, other) in enumerate(pairs):
        said = steps[mine]["printed"] if mine is not None else []
        if said == (theirs[other]["printed"] if other is not None else []):
            continue
        index = next((pair[0] for pair in pairs[at:] if pair[0] is not None), None)
        line = steps[index].get("line") if index is not None else None
        return Place(Path(recorded["source"]["path"]).name, line) if line else None
    return None


def fred_named(lines, printed):
    """The Fred the first of lines to name one names, if the run made it: an
    identifier read from a destroyed Fred's memory names none."""
    for line in lines:
        found = re.search(r"ID=(\d+)", line)
        if found:
            return int(found[1]) if int(found[1]) in made_identifiers(printed) else None
    return None


def run_program(program):
    """(the lines it printed, how it ended in words, or None if it exited with 0,
    whether it was stopped at its time limit)."""
    ran = run.program(program, stdin="\n", time_limit=TIME_LIMITS["program"])
    if isinstance(ran.ending, run.TimedOut):
        said = f"the program was stopped after {ran.ending.seconds:g} s: does it end?"
        return ran.stdout.splitlines(), said, True
    ending = None if ran.succeeded else f"it {run.describe(ran.ending)}"
    return ran.stdout.splitlines(), ending, False


def time_limit_failure(check, recorded):
    """The Failure of a recording that was stopped at its time or step limit, or
    None: a program that does not end is said to, whatever else it did by then."""
    ended = recorded["ended"]
    if ended["how"] == "time limit":
        after = f"{ended['seconds']:g} s"
    elif ended["how"] == "step limit":
        after = f"{ended['steps']} steps"
    else:
        return None
    steps = [step for step in recorded["steps"] if step.get("line")]
    at = f" at line {steps[-1]['line']} (`{steps[-1]['code']}`)" if steps else ""
    message = f"the recorder stopped the program after {after}{at}: does it end?"
    place = Place(Path(recorded["source"]["path"]).name, steps[-1]["line"]) if steps else None
    return Failure(check, message, place, stopped=True)


def program_check(entry, program, expected, source_text, recorded=None):
    """The program against what it must print (expected, for an owner exercise),
    and its exit status. recorded, the program's recording if there is one, places
    a fault in the output at the statement that printed it; where it was stopped
    at its time limit, the program is not run again."""
    stopped = time_limit_failure("program", recorded) if recorded else None
    if stopped is not None:
        return Result("program", stopped.message, stopped)
    printed, ending, timed_out = run_program(program)
    if timed_out:
        return Result("program", ending, Failure("program", ending, stopped=True))
    printed = from_freed_memory(printed)
    if entry.is_program:
        fault = missing_line(entry.must_print, printed)
        if fault is None:
            failure = unkept_failure(entry, source_text)
            if failure is not None:
                return Result("program", failure.message, failure)
    else:
        fault = output_difference(expected, printed)
    if fault is None and ending is None:
        return Result("program", "prints what it must")
    crashed = fault is None
    fault = fault or OutputFault(ending)
    place = statement_at(recorded, fault.output_line) if recorded else None
    fred = None if entry.is_program else fred_named(fault.lines, printed)
    failure = Failure("program", fault.message, place, fred, crashed=crashed)
    return Result("program", fault.message, failure)


def life_of(recorded, fred):
    """A Fred's life in a record, whether its keys are numbers or, read back from
    JSON, strings."""
    freds = recorded["freds"]
    return freds.get(fred, freds.get(str(fred), {}))


# What a Fred does, as the event the recorder notes and as the line it prints.
DEEDS = {"made": "ctor", "copied": "copy ctor", "destroyed": "dtor", "serviced": "service()"}
DEED = re.compile(r"Fred::(ctor|copy ctor|dtor|service\(\)) ID=(\d+)")
DONE = {"ctor": "made", "copy ctor": "made as a copy", "dtor": "destroyed", "service()": "serviced"}


def deeds(recorded):
    """What the Freds did, in order, each as (its step, the line the Fred prints
    of it): from the record's events, which a program's own print cannot make."""
    return [
        (index, f"Fred::{DEEDS[event['event']]} ID={event['fred']}")
        for index, step in enumerate(recorded["steps"])
        for event in step["events"]
        if event["event"] in DEEDS
    ]


def where_done_instead(recorded, solution, line):
    """The learner's statement lined up with the solution's that does the deed
    line, or with the next one; None where the solution's run does not do it."""
    done = [index for index, deed in deeds(solution) if deed == line]
    if not done:
        return None
    pairs = compare.align(recorded, solution)
    steps = recorded["steps"]
    at = next((at for at, (_, theirs) in enumerate(pairs) if theirs == done[0]), None)
    if at is None:
        return None
    index = next((mine for mine, _ in pairs[at:] if mine is not None), None)
    return steps[index] if index is not None and steps[index].get("line") else None


def undone(entry, recorded, solution=lambda: None):
    """The Failure of the first deed the exercise asks its program's Freds for (its
    must_print lines that a Fred prints), in order, that the record does not show
    them doing, or None. It is placed where the deed is printed, or else at the
    statement lined up with the solution's that does it (solution(), its record,
    or None), or else at the statement of the deed before it."""
    done = deeds(recorded)
    lines = [line for _, line in done]
    at, previous, previous_step = 0, None, None
    for line in entry.must_print:
        deed = DEED.fullmatch(line)
        if deed is None:
            continue
        if line in lines[at:]:
            at, previous = lines.index(line, at) + 1, line
            previous_step = recorded["steps"][done[at - 1][0]]
            continue
        kind, fred = deed[1], int(deed[2])
        printed = [step for step in recorded["steps"] if line in step["printed"]]
        made = str(fred) in map(str, recorded["freds"])
        if line in lines:
            message = (
                f"Fred {fred} is {DONE[kind]}, but not after `{previous}`, as the exercise asks"
            )
        elif printed:
            message = (
                f"`{line}` is printed at line {printed[0]['line']}, but no Fred {fred} is "
                f"{DONE[kind]} there: the exercise asks for what a Fred does, not for its words"
            )
        else:
            message = f"Fred {fred} is never {DONE[kind]}, which the exercise asks for"
        at_step = printed[0] if printed else None
        if at_step is None and line not in lines and (instead := solution()) is not None:
            at_step = where_done_instead(recorded, instead, line)
        at_step = at_step or previous_step
        place = Place(entry.edit, at_step["line"]) if at_step and at_step.get("line") else None
        return Failure("recorder", message, place, fred if made else None)
    return None


def owners_holding(holders, fred):
    """The names of the FredPtrs among a step's holders that hold that Fred."""
    return {
        name
        for key, holder in holders.items()
        if holder["kind"] == "FredPtr" and holder["state"] == "holds" and holder["fred"] == fred
        for name in (key, *holder.get("aliases", ()))
    }


def first_owner(recorded, fred):
    """The name of the first FredPtr seen to hold that Fred, or None."""
    for step in recorded["steps"]:
        named = owners_holding(step["holders"], fred)
        if named:
            return min(named)
    return None


def held_as(holders, fred):
    """How a step's holders hold that Fred, in words: "`watched` (a value)"."""
    named = [
        f"`{key}` (a {holder['kind']})"
        for key, holder in sorted(holders.items())
        if holder["fred"] == fred and holder["state"] == "holds"
    ]
    return ", ".join(named) or "nothing the program names"


def service_fault(recorded, fred, first):
    """(the step, what is wrong) where Fred fred is serviced other than through the
    FredPtr that first held Fred first, or is never serviced; None if it is
    serviced through that owner every time. Which Fred a service served is what
    the recorder saw it called on, never a line that says so."""
    said = f"Fred::service() ID={fred}"
    services = sorted({index for index, deed in deeds(recorded) if deed == said})
    owner = first_owner(recorded, first)
    whose = f"the Fred that `{owner}` holds" if owner and first != fred else "a Fred an owner holds"
    if not services:
        return None, f"Fred {fred} is never serviced, which the exercise asks for"
    for index in services:
        step = recorded["steps"][index]
        through = owners_holding(step["holders"], fred)
        if owner is not None and owner in through:
            continue
        source = life_of(recorded, fred).get("copied_from")
        copy = f", a copy of Fred {source}," if source is not None else ""
        held = held_as(step["holders"], fred)
        return index, (
            f"line {step['line']} services Fred {fred}{copy} held by {held}: "
            f"the exercise asks for a service of {whose}"
        )
    return None


def definition(text, name):
    """The first and last line of the definition of the function name in a source
    text (past the handlers of a function try block), and the text's lines
    lexed; or None where it has none."""
    lexed = lexed_lines(text)
    bare = "\n".join(line.bare for line in lexed)
    for found in re.finditer(rf"(?<![\w.>:]){re.escape(name)}\s*\(", bare):
        if bare[: found.start()].count("{") != bare[: found.start()].count("}"):
            continue  # inside a function or a class: a call, or a member
        depth, opened = 0, False
        for at in range(found.end(), len(bare)):
            character = bare[at]
            if character == ";" and not opened:
                break  # a declaration
            if character == "{":
                depth, opened = depth + 1, True
            elif character == "}":
                depth -= 1
                if depth == 0 and not re.match(r"\s*catch\b", bare[at + 1 :]):
                    line = bare[: found.start()].count("\n") + 1
                    return line, bare[:at].count("\n") + 1, lexed
    return None


def main_end(text):
    """The line of the brace that ends main's definition, or None."""
    found = definition(text, "main")
    return found[1] if found else None


# A literal, a name or a number, or one character of anything else.
TOKEN = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'|\w+|\S')


def definition_tokens(text, name):
    """The tokens of the lines that define the function name, without comments or
    spacing, each (token, its line); None where there is no definition."""
    found = definition(text, name)
    if found is None:
        return None
    first, last, lexed = found
    return [
        (token, number)
        for number in range(first, last + 1)
        for token in TOKEN.findall(lexed[number - 1].code)
    ]


def unkept_failure(entry, text):
    """The Failure of the first function the exercise keeps as shipped (must_keep)
    that the learner's text does not keep token for token, or None: comments and
    spacing are the learner's to change."""
    shipped = entry.shipped.read_text(encoding="utf-8")
    for name in entry.must_keep:
        wanted, written = definition_tokens(shipped, name), definition_tokens(text, name)
        if written is None:
            message = f"`{name}` is gone, which the exercise asks to keep as it is"
            return Failure("program", message, Place(entry.edit))
        if [token for token, _ in written] == [token for token, _ in wanted]:
            continue
        differs = next(
            (at for at, (mine, theirs) in enumerate(zip(written, wanted)) if mine[0] != theirs[0]),
            min(len(written), len(wanted)) - 1,
        )
        line, was = written[differs][1], wanted[differs][1]
        before = shipped.splitlines()[was - 1].strip()
        message = (
            f"line {line} changes `{name}`, which the exercise asks to keep as it is: "
            f"it had `{before}` there"
        )
        return Failure("program", message, Place(entry.edit, line))
    return None


def main_unreturned(entry, recorded):
    """The Failure of a run that never got to the end of main (it ends before main
    begins, or exits, dies or is stopped on the way), or None where it returns: a
    program that prints what it must and ends itself has not run."""
    steps = [step for step in recorded["steps"] if step.get("line")]
    text = recorded["source"].get("text")
    end = main_end(text) if text is not None else None
    if any(
        step["function"] == "main" and step["line"] <= end <= step["last_line"]
        for step in steps
        if end is not None
    ):
        return None
    ending = vocabulary.ending(recorded["ended"])
    if not any(step["function"] == "main" for step in steps):
        message = f"main never runs: the program {ending} before it begins"
        return Failure("recorder", message, Place(entry.edit) if entry.is_program else None)
    last = steps[-1]
    message = (
        f"main does not return: the program {ending} at line {last['line']} (`{last['code']}`)"
    )
    place = Place(entry.edit, last["line"]) if entry.is_program else None
    return Failure("recorder", message, place)


def recorder_check(entry, recorded, solution=lambda: None):
    """No findings, main returning, every Fred destroyed, each copy from the Fred
    the exercise names, and each service through the owner it names; a run
    stopped at its time limit is said to be first."""
    stopped = time_limit_failure("recorder", recorded)
    if stopped is not None:
        return Result("recorder", stopped.message, stopped)
    steps = recorded["steps"]
    if recorded["findings"]:
        found = recorded["findings"][0]
        step = steps[found["step"]]
        message = f"{found['kind']} at line {step['line']} (`{step['code']}`)"
        # The learner's own program, or the one an owner exercise copies beside it.
        place = Place(Path(recorded["source"]["path"]).name, step["line"])
        return Result("recorder", message, Failure("recorder", message, place, found["fred"]))
    unreturned = main_unreturned(entry, recorded)
    if unreturned is not None:
        return Result("recorder", unreturned.message, unreturned)
    alive = [int(fred) for fred, life in recorded["freds"].items() if life["destroyed"] is None]
    copies = entry.copied if entry.is_program else ()
    miscopied = [
        (fred, source)
        for fred, source in copies
        if life_of(recorded, fred).get("copied_from") != source
    ]
    services = entry.services if entry.is_program else ()
    misserved = [
        (fred, fault)
        for fred, first in services
        if (fault := service_fault(recorded, fred, first)) is not None
    ]
    file = Path(recorded["source"]["path"]).name
    if alive:
        fred, message = alive[0], f"Fred {alive[0]} is never destroyed"
    elif miscopied:
        fred, source = miscopied[0]
        message = f"Fred {fred} is not a copy of Fred {source}, as the exercise asks"
    elif misserved:
        fred, (index, message) = misserved[0]
        place = Place(file, steps[index]["line"]) if index is not None else None
        return Result("recorder", message, Failure("recorder", message, place, fred))
    elif entry.is_program and (failure := undone(entry, recorded, solution)) is not None:
        return Result("recorder", failure.message, failure)
    else:
        return Result("recorder", "no findings, and every Fred destroyed once")
    made = steps[life_of(recorded, fred)["made"]]["line"]
    place = Place(file, made)
    return Result("recorder", message, Failure("recorder", message, place, fred))


def from_root(path):
    """A path from the project's root where it is inside it, as a learner finds it."""
    try:
        return str(Path(path).resolve().relative_to(ROOT))
    except ValueError:
        return str(path)


def test_place(test, sources):
    """Where a test is written among the test sources, FILE:LINE from the project's
    root, or None: EveryCase/Suite.Name/Case is written as TEST_P(Suite, Name)."""
    parts = test.split("/")
    suite, _, name = (parts[1] if len(parts) == 3 else parts[0]).partition(".")
    written = re.compile(
        rf"^TEST(?:_F|_P)?\(\s*{re.escape(suite)}\s*,\s*{re.escape(name)}\s*\)", re.M
    )
    for source in sources:
        try:
            text = Path(source).read_text(encoding="utf-8")
        except OSError:
            continue
        found = written.search(text)
        if found:
            return f"{from_root(source)}:{text.count(chr(10), 0, found.start()) + 1}"
    return None


def repaired_place(entry, copy, test=None):
    """(the words for the member under repair, its Place in the learner's files),
    the edited file first: of the members the exercise names, the one the test
    exercises; a member they delete (= delete) is none, since no test runs it.
    The edited file alone where neither has one."""
    named = members.exercised(members.named(entry.part), test)
    files = sorted(entry.edited_files, key=lambda file: file != entry.edit)
    member, place = members.place_of(named, copy, files, runnable=True)
    if member is not None:
        return f", with the {member} you repair", place
    if named and members.place_of(named, copy, files)[0] is None:
        # Where it would be declared: the class, which has the compiler's instead.
        line = members.class_line(read(copy / "FredPtr.h"))
        return f", and FredPtr declares no {named[0]} of its own", Place("FredPtr.h", line)
    return "", Place(entry.edit)


def read(path):
    try:
        return path.read_text(encoding="utf-8", errors="replace")
    except OSError:
        return ""


def unit_test_failure(test, tested, entry=None, copy=None, sources=()):
    """The Failure of a test that did not pass (tested: its TestRun, the test alone),
    placed, for an exercise's entry, at the member it repairs in the learner's
    files in copy: its first assertion's place and message; or why GoogleTest's
    report does not say it passed: the program could not start, the test was
    skipped, the program crashed (where the test is, among the test sources), or
    it ran no such test or wrote no report at all."""
    repairing, place = repaired_place(entry, copy, test) if entry is not None else ("", None)
    results = [result for result in tested.results if result.name == test]
    failures = [failure for result in results for failure in result.failures]
    ending = tested.run.ending
    said = run.describe(ending)
    written = test_place(test, sources)
    named = f"{test} (at {written})" if written else test
    if failures:
        first = failures[0]
        message = "\n".join(first.message.strip().splitlines()[:MESSAGE_LINES])
        at = f" at {from_root(first.file)}:{first.line}" if first.file else ""
        place = place or (Place(Path(first.file).name, first.line) if first.file else None)
        return Failure("unit tests", f"{test} fails{at}{repairing}:\n{message}", place)
    if isinstance(ending, run.NotStarted):
        return Failure("unit tests", f"the unit tests could not be started: {ending.reason}")
    crash_place = place or Place("FredPtrTest.cpp")
    # What it printed tells of a failure, never of a pass: only the report can.
    if tested.reported and any(result.passed for result in results):
        message = f"{named}: it passes, but then the program {said}{repairing}"
        return Failure("unit tests", message, crash_place, crashed=True)
    if tested.reported and results:
        return Failure("unit tests", f"{test}: it was skipped, which is no pass")
    if isinstance(ending, (run.Killed, run.TimedOut)):
        message = f"{named}: it crashed{repairing}: it {said}"
        return Failure("unit tests", message, crash_place, crashed=True)
    if tested.reported:
        return Failure(
            "unit tests", f"{test}: GoogleTest's report does not name it: no such test ran"
        )
    message = f"{test}: no report of GoogleTest's says it passed: the program {said} without one"
    return Failure("unit tests", message)


def stopped_test_failure(together, entry=None, copy=None, sources=()):
    """The Failure of a run of the unit tests that was stopped at its time limit,
    in the test that was running then, as GoogleTest printed it."""
    test = run.unfinished_test(together.run.stdout)
    repairing, place = repaired_place(entry, copy, test) if entry is not None else ("", None)
    written = test_place(test, sources) if test else None
    named = f" in {test}" + (f" (at {written})" if written else "") if test else ""
    seconds = f"{together.run.ending.seconds:g}"
    message = f"the unit tests were stopped after {seconds} s{named}{repairing}: does it end?"
    return Failure("unit tests", message, place or Place("FredPtrTest.cpp"), stopped=True)


def unit_test_check(program, expected, entry=None, copy=None, sources=()):
    """The exercise's unit tests, expected: their names, as the solution's build of
    them lists them, but those the exercise changes (never the learner's own
    build's listing). A test passes only where GoogleTest's own report says so.
    They run together first; if that does not pass, each that did not pass runs on
    its own, since one may crash the process or spoil the next. They run in the
    program's folder, which is the check's own: a test that writes a file beside it
    writes none in another check's way. A failure is placed as unit_test_failure
    places it."""
    folder = program.parent
    seconds = TIME_LIMITS["unit tests"]
    together = run.run_tests(program, expected, cwd=folder, time_limit=seconds)
    if together.passed_all(expected):
        return Result("unit tests", f"{len(expected)} of {len(expected)} pass")
    if isinstance(together.run.ending, run.TimedOut):
        # Each alone would be stopped as late, one after another.
        failure = stopped_test_failure(together, entry, copy, sources)
        return Result("unit tests", failure.message, failure)
    sure = run.passed_together(together)
    again = [test for test in expected if test not in sure]
    alone = run.each_alone(program, again, cwd=folder, time_limit=seconds)
    failures = [(test, tested) for test, tested in alone.items() if not tested.passed_all([test])]
    passed = f"{len(expected) - len(failures)} of {len(expected)} pass"
    if not failures:
        failed = next((result.name for result in together.results if not result.passed), None)
        ending = run.describe(together.run.ending)
        message = (
            f"each passes on its own, but not all together: {failed} fails after the others"
            if failed
            else f"each passes on its own, but the run of them all does not say so: it {ending}"
        )
        return Result("unit tests", message, Failure("unit tests", message))
    runs = [together, *alone.values()]
    if not any(tested.reported or tested.results for tested in runs):
        # Not one test said anything: it is the program, not a test, to look at.
        ending = together.run.ending
        if isinstance(ending, run.NotStarted):
            message = f"the unit tests could not be started: {ending.reason}"
        else:
            message = (
                f"none of the {len(expected)} tests ran: the program {run.describe(ending)} "
                "before GoogleTest could report one"
            )
        crashed = isinstance(ending, (run.Killed, run.TimedOut))
        failure = Failure("unit tests", message, crashed=crashed)
        return Result("unit tests", f"{passed}: none ran", failure)
    test, tested = failures[0]
    failure = unit_test_failure(test, tested, entry, copy, sources)
    return Result("unit tests", f"{passed}; first failing {test}", failure)


def memcheck_check(program, memcheck, copy=None, runs=None):
    """memcheck's first fault (where it has none, its first error), at the innermost
    frame in the learner's files in copy (a Fred's destructor reading freed memory
    is the owner's fault, which called it), or else the project's own innermost
    frame; None where valgrind is not installed. Among runs (run.Runs), it stops
    when they do."""
    seconds = TIME_LIMITS["memcheck"]
    ran = run.memcheck(program, memcheck, stdin="\n", time_limit=seconds, runs=runs)
    if isinstance(ran.ending, run.NotStarted):
        return None
    if isinstance(ran.ending, run.TimedOut):
        message = f"memcheck was stopped after {seconds:g} s: does the program end?"
        return Result("memcheck", message, Failure("memcheck", message, stopped=True))
    # A block still reachable at exit is no fault: a run that memcheck finds none in
    # is said to have crashed, where it did, rather than to have left a block.
    shown = ran.memcheck.faults
    if not shown and not isinstance(ran.ending, run.Killed):
        shown = ran.memcheck.errors
    if shown:
        found = shown[0]
        learners = [
            frame for frame in found.frames if copy and frame.file and (copy / frame.file).is_file()
        ]
        frame = learners[0] if learners else found.own_frame
        place = Place(frame.file, frame.line) if frame else None
        # The first line of the block's story: "Address 0x... is 8 bytes before a block ..."
        said = f"{found.what} ({found.details[0]})" if found.details else found.what
        return Result("memcheck", said, Failure("memcheck", said, place))
    if not ran.succeeded:
        # A failed assertion says why the run ended, which memcheck cannot.
        asserted = [
            line.strip()
            for line in ran.stderr.splitlines()
            if "Assertion" in line and not line.startswith("==")
        ]
        why = f": {asserted[0]}" if asserted else ""
        message = f"under memcheck, it {run.describe(ran.ending)}{why}"
        return Result("memcheck", message, Failure("memcheck", message, crashed=True))
    return Result("memcheck", "nothing to report")
