"""Checking an exercise as the learner left it: the build, then every check in
order, each result shown as it comes, and the first failure with where the
learner's run first differs from the solution's; a pass is kept in the
learner's progress."""

import concurrent.futures
import dataclasses
import fcntl
import json
import os
import re
import shutil
import tempfile
import time
from pathlib import Path

from ..recording import launch
from ..variants import confinement, run
from . import building, checks, comparison, manifest, passes, source_rules, sources
from .verdicts import (
    CannotCheck,
    Result,
    check_order,
    failure_lines,
    first_failure,
    from_here,
    passed_lines,
    result_line,
    skipped_line,
    warning_line,
)


class Recording:
    """The learner's run under the recorder, and under memcheck: each begun as soon
    as the program is linked, beside the rest of the build, unless told to wait
    until it is asked for. copy: the learner's files, where memcheck's finding is
    placed."""

    def __init__(self, gdb, early=True, copy=None):
        self.gdb = gdb
        self.early = early
        self.copy = copy
        self.pool = concurrent.futures.ThreadPoolExecutor(2)
        self.program = None
        self.started = None
        self.memchecked = None
        self.runs = run.Runs()  # stopped once the program is known not to end

    def begin(self, program):
        self.program = program
        if self.early:
            self.started = self.pool.submit(self.recorded)
            self.memchecked = self.pool.submit(self.memcheck_check)

    def recorded(self):
        # Which Fred each service served is a property an exercise may ask for.
        seconds = checks.TIME_LIMITS["recorder"]
        return launch.record(
            str(self.program), gdb=self.gdb, time_limit=seconds, services=True, runs=self.runs
        )

    def record(self):
        """The record, or None where it was stopped before it was made."""
        if self.started is None:
            self.started = self.pool.submit(self.recorded)
        try:
            return self.started.result()
        except launch.CannotRecord:
            if self.runs.stopped:
                return None
            raise

    def memcheck_check(self):
        memcheck = building.found_toolchain().memcheck
        return checks.memcheck_check(self.program, memcheck, self.copy, runs=self.runs)

    def memcheck(self):
        if self.memchecked is None:
            self.memchecked = self.pool.submit(self.memcheck_check)
        return self.memchecked.result()

    def stop(self):
        """Stops the runs under way, once the program is known not to end."""
        self.runs.stop()

    def close(self):
        """Stops what still runs, which no check waits for (the build failed after
        the program was linked): nothing is left running after a check."""
        self.runs.stop()
        self.pool.shutdown(wait=True)


def learner_source(entry, copy):
    return copy / "program.cpp" if entry.is_program else copy


def solution_source(entry, scratch):
    return entry.answer if entry.is_program else sources.solution_folder(entry, scratch)


def built_solution(entry):
    """The solution's program, built once for every check, outside the learner's
    folder."""
    scratch = building.solutions_scratch()
    outputs = scratch / "objects" / "solution-programs" / entry.name
    outputs.mkdir(parents=True, exist_ok=True)
    with open(outputs / "lock", "w", encoding="utf-8") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # one build at a time links it
        source = solution_source(entry, scratch)
        built = building.build(entry, source, scratch, outputs, unit_tests=False)
    if built.error:
        raise RuntimeError(f"the solution of {entry.name} does not build: {built.error.message}")
    return built.programs["program"]


def solution_tests(entry):
    """The names of the exercise's unit tests but those it changes, as the
    solution's build of its tests lists them, never the learner's: listed once for
    each build of them, beside the solution's program."""
    scratch = building.solutions_scratch()
    outputs = scratch / "objects" / "solution-programs" / entry.name
    outputs.mkdir(parents=True, exist_ok=True)
    with open(outputs / "lock", "w", encoding="utf-8") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        built = building.build(entry, solution_source(entry, scratch), scratch, outputs)
        if built.error:
            raise RuntimeError(
                f"the solution of {entry.name} does not build: {built.error.message}"
            )
        program = built.programs["unit-tests"]
        parts = program.with_name(program.name + ".parts").read_text(encoding="utf-8")
        listed = outputs / "unit-tests.names.json"
        try:
            saved = json.loads(listed.read_text(encoding="utf-8"))
            names = saved["names"] if saved["parts"] == parts else None
        except (OSError, ValueError, KeyError, TypeError):
            names = None
        if names is None:
            names = run.list_tests(program)
            part = listed.with_name(f"{listed.name}.{os.getpid()}.part")
            part.write_text(json.dumps({"parts": parts, "names": names}), encoding="utf-8")
            os.replace(part, listed)
    return [name for name in names if name not in entry.changed_tests]


def expected_output(entry):
    """What an owner exercise's program must print: the golden transcript, or what
    it prints on the solution."""
    if sources.prints_the_transcript(entry):
        return sources.GOLDEN.read_text(encoding="utf-8").splitlines()
    return checks.run_program(built_solution(entry))[0]


def build_said(failure):
    return f"{failure.place}: {failure.message}" if failure.place else failure.message


# The checks that run the program itself, rather than its unit tests or its source.
PROGRAM_RUNS = ("program", "recorder", "memcheck")


def run_checks(entry, copy, programs, scratch, recording, out, stop_at_first_failure, tests, rules):
    """Runs the checks after the build in order, showing each result, and returns
    the first failure, or None. Every check runs, so that the learner sees them
    all (memcheck too: where a run crashed, it may say why), but everything after
    a failure where told to stop at the first. rules gives the source check's
    Result, judged beside the build."""
    program = programs.get("program")

    def printed():
        expected = None if entry.is_program else expected_output(entry)
        text = (copy / "program.cpp").read_text(encoding="utf-8") if entry.is_program else ""
        placed = None if stop_at_first_failure else recording.record()
        return checks.program_check(entry, program, expected, text, placed)

    def recorded():
        made = recording.record()
        # The solution's run, where a deed is missing, tells where it was to be done.
        solution = lambda: solution_recorded(entry, recording.gdb)  # noqa: E731
        return None if made is None else checks.recorder_check(entry, made, solution)

    run = {
        "source": rules,
        "unit tests": lambda: checks.unit_test_check(
            programs["unit-tests"], tests(), entry, copy, building.unit_test_sources(entry)
        ),
        "program": printed,
        "recorder": recorded,
        "memcheck": recording.memcheck,
    }
    failures = []
    for name in check_order(entry.is_program)[1:]:
        if failures and stop_at_first_failure:
            out(skipped_line())
            break
        if name in PROGRAM_RUNS and any(
            failure.stopped and failure.check in PROGRAM_RUNS for failure in failures
        ):
            # Another run of the program would be stopped as late.
            out(f"  {name}: skipped, since the program did not end in time")
            continue
        result = run[name]()
        if result is None:  # the tool is not installed
            continue
        out(result_line(result, copy))
        if result.failure is not None:
            failures.append(result.failure)
            if result.failure.stopped and name in PROGRAM_RUNS:
                recording.stop()
    return first_failure(failures, entry.is_program)


def solution_recorded(entry, gdb):
    records = building.solutions_scratch() / "objects"
    return comparison.solution_record(built_solution(entry), records, gdb)


def diverged(entry, copy, recorded, recorded_solution):
    title = "Your program" if entry.is_program else "Your FredPtr"
    page = copy / "page.html"
    # A learner's program is answered by the solution's own code, not shown before a pass.
    shown = not entry.is_program
    return comparison.divergence(recorded, recorded_solution, page, title, solution_code=shown)


def placed_in_the_program(failure, entry, recorded, recorded_solution):
    """An owner's program printed otherwise than on the solution: the failure is at
    the statement that first printed otherwise, which the solution's run of the
    same program tells, where a line of the output cannot (a statement that
    prints nothing where it should is not the one that printed the wrong line)."""
    if failure.check != "program" or entry.is_program:
        return failure
    place = checks.where_printed_apart(recorded, recorded_solution)
    return dataclasses.replace(failure, place=place or failure.place)


def first_failure_of(entry, copy, scratch, gdb, out, stop_at_first_failure):
    """Builds and checks the learner's files in copy: the first failure, or None."""
    recording = Recording(gdb, early=not stop_at_first_failure, copy=copy)
    beside = concurrent.futures.ThreadPoolExecutor(1)
    judging = concurrent.futures.ThreadPoolExecutor(1)
    outputs = own_folder(scratch, entry)
    try:
        # The source's rules are judged on its preprocessed text, made while it builds.
        rules = judging.submit(source_rules.source_check, entry, copy, building.builder(scratch))
        # What the unit tests must name as passed, worked out while the learner's
        # files build: the first check of an exercise builds the solution's tests.
        expected = None if entry.is_program else beside.submit(solution_tests, entry)
        source = learner_source(entry, copy)
        built = building.build(entry, source, scratch, outputs, recording.begin)
        for place, message in built.warnings:
            out(warning_line(place, message, copy))
        if built.error:
            out(result_line(Result("build", build_said(built.error), built.error)))
            return built.error
        out(result_line(Result("build", "passed")))
        failure = run_checks(
            entry,
            copy,
            built.programs,
            scratch,
            recording,
            out,
            stop_at_first_failure,
            lambda: expected.result(),
            rules.result,
        )
        if failure is None or stop_at_first_failure:
            return failure
        recorded = recording.record()
        if recorded is None:  # stopped before it ended: the program does not end
            return failure
        recorded_solution = solution_recorded(entry, gdb)
        where = diverged(entry, copy, recorded, recorded_solution)
        failure = placed_in_the_program(failure, entry, recorded, recorded_solution)
        return dataclasses.replace(failure, divergence=where)
    finally:
        recording.close()
        beside.shutdown(wait=False, cancel_futures=True)
        judging.shutdown(wait=False, cancel_futures=True)
        shutil.rmtree(outputs, ignore_errors=True)
        building.prune(scratch)


# A check's own folder older than this was left by a check that was killed.
LEFT_BEHIND = 60 * 60


def own_folder(scratch, entry):
    """A folder for what this check links, of its own: checks of one exercise side by
    side (two watch modes, or a watch mode and check) each run what they built.
    Those left by checks that were killed go: those whose runner is gone, and any
    older than LEFT_BEHIND."""
    folders = scratch / "checks"
    folders.mkdir(parents=True, exist_ok=True)
    for left in folders.iterdir():
        runner = re.search(r"-(\d+)-\w+$", left.name)
        try:
            if (runner and not run.alive(int(runner[1]))) or (
                time.time() - left.stat().st_mtime > LEFT_BEHIND
            ):
                shutil.rmtree(left, ignore_errors=True)
        except FileNotFoundError:
            pass  # gone meanwhile, with the check beside this one that made it
    return Path(tempfile.mkdtemp(prefix=f"{entry.name}-{os.getpid()}-", dir=folders))


PROTECTION = {"said": False}


def partial_protection():
    """Once in a runner, where the learner's program cannot be kept from the
    project: what it can do, and why; else None."""
    reason = confinement.shortfall()
    if reason is None or PROTECTION["said"]:
        return None
    PROTECTION["said"] = True
    return (
        f"(the protection is partial here, since {reason}: your program runs in a folder "
        "of its own, but a path of the project's own would reach its files, and a process "
        "it leaves in a session of its own is left running)"
    )


def check(name, workspace, gdb="gdb", out=print, stop_at_first_failure=False):
    """Checks the learner's exercise, showing each result: True if it passes. A
    pass is kept by what it was earned with (passes.Key), if the learner's files
    stayed as they were while they were checked."""
    if shutil.which(gdb) is None:
        raise CannotCheck(
            f"{gdb} is not installed, which the recorder runs your program under: "
            "it comes with Debian's gdb package (apt-get install gdb)"
        )
    entry, copy = manifest.exercise(name), workspace.files(name)
    workspace.write_compile_commands(
        building.compile_commands(workspace.folder.resolve(), workspace.scratch)
    )
    key = workspace.pass_key(name)
    standing = passes.standing(workspace.progress()["passed"].get(name), key)
    if standing is passes.Standing.PASSED:
        out(f"{name}: passed already, and neither your files nor what checks them changed since.")
        return True
    if standing is passes.Standing.EARLIER_CHECKER:
        out(f"{name}: passed with an earlier checker: checking it again.")
    said = partial_protection()
    if said:
        out(said)
    out(f"{name}: checking {copy / entry.edit}")
    try:
        failure = first_failure_of(entry, copy, workspace.scratch, gdb, out, stop_at_first_failure)
    except launch.CannotRecord as cannot:
        raise CannotCheck(f"the recorder could not record the program: {cannot}") from None
    if failure is not None:
        for line in failure_lines(name, failure, copy):
            out(line)
    if workspace.fingerprint(name) != key.files:
        out(f"{name}: your files changed while they were checked: check them again.")
        return False
    if failure is not None:
        workspace.forget_pass(name, key.files)
        return False
    workspace.keep_pass(name, key)
    progress = workspace.progress()
    every = all(
        workspace.standing(other.name, progress) is passes.Standing.PASSED
        for other in manifest.exercises()
    )
    # From the folder learn.py runs in, as the places of failures are.
    gallery = f"{from_here(manifest.MISTAKES_PAGE)}#{entry.gallery}" if entry.gallery else None
    for line in passed_lines(name, every, entry.taught, gallery):
        out(line)
    return True
