#!/usr/bin/env python3
"""Exercises to fix, one at a time, checked by the project's own tests and the
recorder, in learn/ at the project's root: first FredPtrs that the gallery of
mistakes broke, to repair; then programs of a learner's on the correct FredPtr,
checked by properties (no findings, every Fred destroyed once, what the
exercise asks the program to print).

    learn.py [--poll]           check the current exercise, and again on every save
    learn.py list               each exercise: done, current or to do
    learn.py check [NAME]       check it (the current one if no NAME): exit 0 if it passes
    learn.py hint NAME          a hint
    learn.py start NAME         make NAME the current exercise
    learn.py reset NAME|--all   give back the exercise as shipped (asks first)
    learn.py solution NAME      the solution, once the exercise passes

A check builds the learner's file with the project's warning flags (shown, never
fatal), then runs, in order, and shows every result: FredPtr's unit tests, the
program against what it must print, the recorder (no findings allowed) and, if
installed, memcheck. The first failure names the file and line, the Fred, what
went wrong, and the step of the recorded page where the learner's run first
differs from the solution's. Exit status: 0 passes, 1 does not, 2 usage error.
"""

import argparse
import concurrent.futures
import ctypes
import difflib
import fcntl
import functools
import hashlib
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import tomllib
import tty
from pathlib import Path

from ..recording import compare, launch, page
from ..variants.build_output import (
    diagnostics,
    patched_sources,
    from_freed_memory,
    made_identifiers,
    warning_flags,
)
from ..variants.unit_tests import failing_tests, listed_tests, run_tests

ROOT = Path(__file__).resolve().parents[3]
MANIFEST = ROOT / "exercises" / "exercises.toml"
GALLERY = ROOT / "examples" / "mistakes"
PROGRAMS = ROOT / "exercises" / "programs"
SOLUTIONS = ROOT / "exercises" / "solutions"
SOURCE = ROOT / "src"
GOLDEN = ROOT / "tests" / "golden" / "transcript.txt"
# The library but for its owner, which each exercise brings, and the demo.
LIBRARY = sorted(
    path.name for path in SOURCE.glob("*.cpp") if path.name not in ("FredPtr.cpp", "main.cpp")
)
TIMEOUT = 60


def exercises():
    with MANIFEST.open("rb") as manifest:
        return tomllib.load(manifest)["exercise"]


def exercise(name):
    found = next((entry for entry in exercises() if entry["name"] == name), None)
    if found is None:
        raise Usage(f"no exercise {name}: `learn.py list` shows them")
    return found


class Usage(Exception):
    """A command the runner cannot take: exit status 2."""


class Workspace:
    """The learner's copies, their progress, and what was built from them."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.progress_file = self.folder / "progress.json"

    def progress(self):
        if self.progress_file.exists():
            return json.loads(self.progress_file.read_text(encoding="utf-8"))
        return {"current": exercises()[0]["name"], "passed": {}}

    def save(self, progress):
        self.folder.mkdir(parents=True, exist_ok=True)
        self.progress_file.write_text(json.dumps(progress, indent=1), encoding="utf-8")

    def files(self, name):
        """The learner's copy of the exercise, made as shipped on first use."""
        copy = self.folder / name
        if not copy.exists():
            self.make(name, copy)
        return copy

    @staticmethod
    def make(name, copy):
        made = copy.with_name(copy.name + ".new")
        shutil.rmtree(made, ignore_errors=True)
        made.mkdir(parents=True)
        if is_program(name):
            shutil.copy(PROGRAMS / f"{name}.cpp", made / "program.cpp")
            made.rename(copy)
            return
        patched_owner(exercise(name).get("start", name), made)
        made.rename(copy)

    def reset(self, name):
        shutil.rmtree(self.folder / name, ignore_errors=True)
        progress = self.progress()
        progress["passed"].pop(name, None)
        self.save(progress)
        return self.files(name)

    def fingerprint(self, name):
        digest = hashlib.sha256()
        for file in edited_files(name):
            digest.update((self.files(name) / file).read_bytes())
        return digest.hexdigest()


def is_program(name):
    """Whether the exercise is a program of the learner's, on the correct owner."""
    return exercise(name).get("kind") == "program"


def patched_owner(patch, folder):
    """The project's FredPtr.cpp and FredPtr.h in folder, with a patch applied:
    the gallery's of that name, a .patch or the .diff of a change that the gallery
    builds on its own; a path, an exercise's own; "" for none."""
    if isinstance(patch, str) and patch:
        patch = next(GALLERY.glob(f"{patch}.patch"), GALLERY / f"{patch}.diff")
    return patched_sources(patch, folder, ["FredPtr.cpp", "FredPtr.h"])


def edited_files(name):
    return ["program.cpp"] if is_program(name) else ["FredPtr.cpp", "FredPtr.h"]


def solution_files(name, scratch):
    """Where each file the learner edits has its solution."""
    if is_program(name):
        return {"program.cpp": SOLUTIONS / f"{name}.cpp"}
    folder = solution_folder(name, scratch)
    return {file: folder / file for file in ("FredPtr.cpp", "FredPtr.h")}


def solution_folder(name, scratch):
    """An owner's solution, in scratch where it is patched: the project's own; the
    project's with a patch of the exercise's own where the exercise adds to FredPtr
    (a move), or with the gallery's where the gallery shows the answer (copy and
    swap)."""
    entry = exercise(name)
    if entry.get("solution_patch"):
        return patched_owner(entry["solution_patch"], scratch / "solution-owner" / name)
    if entry.get("solution"):  # a patch of the exercise's own
        return patched_owner(SOLUTIONS / entry["solution"], scratch / "solution-owner" / name)
    return SOURCE


def different_answer(name):
    """Whether the exercise's answer is another owner than the project's, whose
    demo then prints otherwise than the golden transcript."""
    entry = exercise(name)
    return bool(entry.get("solution_patch") or entry.get("solution"))


# What a unit test includes from outside the project, precompiled once: it is
# most of the time that compiling a test file takes.
TEST_HEADERS = ["gtest/gtest.h", "fstream", "optional", "sstream", "string", "vector"]
COMPILE = ["g++", "-std=c++17", "-g", "-O0", "-UNDEBUG"]


def compile_object(source, objects, includes, flags=(), precompiled=None, anywhere=False):
    """Compiles source into objects/, named by what goes into it: the source, the
    flags, and the header that each quoted #include finds first (in the source's
    folder, then in includes), each by its path too, which the debug information
    holds and the recorder reads, unless the object is never recorded (anywhere).
    So a check compiles again only what an edit changed, and a unit test's object
    serves every folder of the same headers. Returns (object, what g++ said), or
    (None, what g++ said)."""
    command = [*COMPILE, *flags]
    if precompiled is not None:
        # Resolved: the same header, in a folder that checks share, has one name.
        command += ["-Winvalid-pch", "-include", str(precompiled.resolve())]

    def name():
        key = hashlib.sha256(source.read_bytes() + "\0".join([*command, compiler()]).encode())
        found = {}
        for folder in [source.parent, *includes]:
            for header in Path(folder).glob("*.h"):
                found.setdefault(header.name, header)
        for header_name, header in sorted(found.items()):
            key.update(header_name.encode() + b"\0" + header.read_bytes())
            if not anywhere:
                key.update(str(header.resolve()).encode())
        if not anywhere:
            key.update(str(source.resolve()).encode())
        return f"{source.stem}-{key.hexdigest()[:16]}.o"

    target = objects / name()
    searched = [item for folder in includes for item in ("-I", str(folder))]
    # What g++ said is kept beside the object, to be shown whenever it is reused.
    return made_once(
        target,
        [*command, *searched, "-c", str(source)],
        target.with_suffix(".txt"),
        # A save while g++ reads the files would make an object of other contents
        # than its name says: it is not kept.
        unchanged=lambda: name() == target.name,
    )


@functools.cache
def compiler():
    """g++'s version, in every object's name: an upgrade builds them all again."""
    return subprocess.run(
        ["g++", "--version"], stdin=subprocess.DEVNULL, capture_output=True, text=True, check=True
    ).stdout


def made_once(target, command, said=None, unchanged=lambda: True):
    """target, made by command (given -o) unless it is made already, and what
    command said, kept in said if given; or (None, what it said) if it fails, or if
    unchanged() says that what it was made from changed meanwhile. It is made
    under a lock and moved into place whole: checks that share a folder of
    objects, as the tests do, make each once, and none sees one half written."""
    target.parent.mkdir(parents=True, exist_ok=True)
    with open(f"{target}.lock", "w", encoding="utf-8") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if target.exists():
            os.utime(target)  # used now: what prune_objects keeps
        else:
            result = subprocess.run(
                [*command, "-o", f"{target}.part"],
                stdin=subprocess.DEVNULL,
                capture_output=True,
                text=True,
                timeout=TIMEOUT,
                check=False,
            )
            if result.returncode != 0:
                return None, result.stderr
            if not unchanged():
                os.unlink(f"{target}.part")
                return None, f"{command[-1]} changed while it was compiled: check it again"
            if said is not None:
                said.write_text(result.stderr, encoding="utf-8")
            os.replace(f"{target}.part", target)
    return target, said.read_text(encoding="utf-8") if said is not None else ""


def prune_objects(objects, kept=8, minutes=10):
    """Removes the objects of each source but the kept last used, and but those
    used in the last minutes, which a check beside this one may yet link: every
    save of a learner's makes new ones, and they would fill the disk."""
    by_source = {}
    for made in objects.glob("*.o"):
        by_source.setdefault(made.stem.rpartition("-")[0], []).append(made)
    recent = time.time() - minutes * 60
    for made in by_source.values():
        made.sort(key=lambda path: path.stat().st_mtime, reverse=True)
        for old in made[kept:]:
            if old.stat().st_mtime < recent:
                for path in (old, old.with_suffix(".txt"), Path(f"{old}.lock")):
                    path.unlink(missing_ok=True)


def precompiled_test_header(objects):
    """The unit tests' outside headers, precompiled with the flags the tests are
    compiled with, and made once: g++ uses it only where those flags match. None
    if it cannot be made: the tests then compile without it."""
    text = "".join(f"#include <{header}>\n" for header in TEST_HEADERS)
    key = hashlib.sha256((text + " ".join([*COMPILE, compiler()])).encode()).hexdigest()[:16]
    header = objects / f"test-headers-{key}" / "test-headers.h"
    if not header.exists():
        header.parent.mkdir(parents=True, exist_ok=True)
        # A file of its own, moved into place whole: two threads of one check, or
        # two checks, may write it at once, and a third compile with it meanwhile.
        descriptor, part = tempfile.mkstemp(dir=header.parent)
        with os.fdopen(descriptor, "w", encoding="utf-8") as written:
            written.write(text)
        os.replace(part, header)
    compiled, _ = made_once(
        header.with_name("test-headers.h.gch"), [*COMPILE, "-x", "c++-header", str(header)]
    )
    return header if compiled else None


def link(objects, output, libraries=()):
    """Links output, unless it was linked from these very objects, whose names say
    their contents."""
    parts = output.with_name(output.name + ".parts")
    listed = "\n".join(map(str, [*objects, *libraries]))
    if output.exists() and parts.exists() and parts.read_text(encoding="utf-8") == listed:
        output.touch()  # newer than its sources, as the recorder asks, though not changed
        return True, ""
    parts.unlink(missing_ok=True)
    result = subprocess.run(
        ["g++", *map(str, objects), *libraries, "-pthread", "-o", str(output)],
        capture_output=True,
        text=True,
        timeout=TIMEOUT,
        check=False,
    )
    if result.returncode == 0:
        parts.write_text(listed, encoding="utf-8")
    return result.returncode == 0, result.stderr


def own_program(name):
    """The program the exercise runs: its own, the gallery mistake's, or the demo."""
    entry = exercise(name)
    if entry.get("program"):
        return ROOT / entry["program"]
    own = GALLERY / f"{entry.get('start', name)}.cpp"
    return own if own.exists() else SOURCE / "main.cpp"


def workers():
    return len(os.sched_getaffinity(0))


def build_program(name, source, scratch, outputs, on_program):
    """A program exercise: the learner's program (or the solution) on the correct
    owner, as build returns it."""
    objects = scratch / "objects"
    with concurrent.futures.ThreadPoolExecutor(workers()) as pool:
        library = [
            pool.submit(compile_object, SOURCE / file, objects, [SOURCE])
            for file in [*LIBRARY, "FredPtr.cpp"]
        ]
        program, text = compile_object(
            source, objects, [source.parent, SOURCE], warning_flags()["g++"]
        )
        library = [made.result()[0] for made in library]
    warnings, errors = diagnostics(text, "warning"), diagnostics(text, "error")
    if errors or program is None:
        return None, warnings, errors[0] if errors else ("", "it does not compile")
    output = outputs / "program"
    error = link_error([program, *library], output, (), source.name)
    if error:
        return None, warnings, error
    on_program(output)
    return {"program": output}, warnings, None


def build(name, copy, scratch, outputs=None, on_program=lambda program: None):
    """The learner's unit tests and program, linked in outputs (scratch/NAME unless
    given), and the warnings and errors g++ gave: (programs or None,
    [(file:line, message)] warnings, first error or None). on_program is given the
    program as soon as it is linked, while the unit tests, the slowest to compile,
    may still be compiling."""
    outputs = outputs or scratch / name
    outputs.mkdir(parents=True, exist_ok=True)
    if is_program(name):
        source = copy / "program.cpp" if copy != SOURCE else SOLUTIONS / f"{name}.cpp"
        return build_program(name, source, scratch, outputs, on_program)
    entry = exercise(name)
    objects = scratch / "objects"
    flags = warning_flags()["g++"]
    source = own_program(name)
    if source.parent == SOURCE:
        # A quoted #include looks beside the file first: the demo's main.cpp must not
        # find the project's own FredPtr.h there.
        beside = scratch / "demo" / source.name
        if not beside.exists() or beside.read_bytes() != source.read_bytes():
            beside.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(source, beside)  # only when changed: the recorder wants it older
        source = beside
    # The contract's tests where the exercise keeps the contract, and its own.
    test_sources = (
        [ROOT / "testing" / "FredPtrTest.cpp"] if entry.get("contract_tests", True) else []
    )
    if entry.get("extra_tests"):
        test_sources.append(ROOT / "exercises" / "tests" / entry["extra_tests"])

    def compile_test(test):
        header = precompiled_test_header(objects)
        return compile_object(test, objects, [copy, SOURCE, ROOT / "testing"], (), header, True)

    pool = concurrent.futures.ThreadPoolExecutor(workers())
    try:
        tests = [pool.submit(compile_test, test) for test in test_sources]
        owner = pool.submit(compile_object, copy / "FredPtr.cpp", objects, [copy, SOURCE], flags)
        program = pool.submit(compile_object, source, objects, [copy, SOURCE], flags)
        tests_folder = ROOT / "testing"
        allocation = pool.submit(
            compile_object, tests_folder / "FailingAllocation.cpp", objects, [SOURCE, tests_folder]
        )
        library = [
            pool.submit(compile_object, SOURCE / file, objects, [SOURCE]) for file in LIBRARY
        ]
        said = [owner.result()[1], program.result()[1]]
        warnings = diagnostics("\n".join(said), "warning")
        errors = diagnostics("\n".join(said), "error")
        if errors or None in (owner.result()[0], program.result()[0]):
            return None, warnings, errors[0] if errors else ("", "it does not compile")
        library = [made.result()[0] for made in library]
        owner = owner.result()[0]
        error = link_error([program.result()[0], owner, *library], outputs / "program")
        if error:
            return None, warnings, error
        on_program(outputs / "program")
        said = [made.result()[1] for made in tests]
        warnings += diagnostics("\n".join(said), "warning")
        errors = diagnostics("\n".join(said), "error")
        tests = [made.result()[0] for made in tests]
        if errors or None in tests:
            return None, warnings, errors[0] if errors else ("", "it does not compile")
        parts = [*tests, owner, allocation.result()[0], *library]
        error = link_error(parts, outputs / "unit-tests", ["-lgtest_main", "-lgtest"])
        if error:
            return None, warnings, error
    finally:
        # What still compiles reads the learner's files, which may change once the
        # check is over: it ends first.
        pool.shutdown(cancel_futures=True)
    return {"unit-tests": outputs / "unit-tests", "program": outputs / "program"}, warnings, None


def link_error(parts, output, libraries=(), place="FredPtr.cpp"):
    """Links output: None, or (place, what is missing) where it does not link."""
    linked, text = link(parts, output, libraries)
    if linked:
        return None
    found = re.search(r"undefined reference to `([^']+)'", text)
    missing = f"nothing defines {found[1]}" if found else text.strip().splitlines()[-1]
    return place, f"it does not link: {missing}"


def unit_tests(program, changed=()):
    """(passed, total, the first failure's place and message) of FredPtr's unit
    tests but those the exercise changes. They run together first; if that fails,
    each runs on its own, since one may crash the process or spoil the next."""
    names = [test for test in listed_tests(program) if test not in changed]
    if names and run_tests(program, names).returncode == 0:
        return len(names), len(names), None
    failures = failing_tests(program, names)
    if not failures:
        return len(names), len(names), None
    test, ran = failures[0]
    said = ran.stdout + ran.stderr
    place = re.search(r"^(.+?):(\d+): Failure$", said, re.M)
    if place:
        # The first assertion's message alone, up to the next one.
        rest = said[place.end() :].strip()
        following = re.search(r"^(.+?):(\d+): Failure$|^\[  FAILED", rest, re.M)
        message = "\n".join(
            rest[: following.start() if following else None].strip().splitlines()[:12]
        )
        where = f"{Path(place[1]).name}:{place[2]}"
    else:
        where, message = "FredPtrTest.cpp", f"it crashed: {describe_end(ran.returncode)}"
    return len(names) - len(failures), len(names), (test, where, message)


def describe_end(returncode):
    if returncode < 0:
        return f"killed by {signal.Signals(-returncode).name}"
    return f"status {returncode}"


def expected_output(name, scratch):
    """What the exercise's program must print: the golden transcript for the demo
    on the project's owner, or what the program prints on the solution's."""
    if own_program(name) == SOURCE / "main.cpp" and not different_answer(name):
        return GOLDEN.read_text(encoding="utf-8").splitlines()
    solution, _, error = build_solution(name, scratch)
    if error:
        raise RuntimeError(f"the solution of {name} does not build: {error}")
    return run_program(solution["program"])[0]


def build_solution(name, scratch):
    return build(name, solution_folder(name, scratch), scratch, scratch / "solution" / name)


def solution_record(name, scratch, gdb):
    """The solution's recording, made once: it changes only with the project."""
    built, _, error = build_solution(name, scratch)
    if error:
        raise RuntimeError(f"the solution of {name} does not build: {error}")
    saved = scratch / "solution" / name / "record.json"
    # The objects linked, named by their contents, and the recorder that recorded it.
    stamp = built["program"].with_name("program.parts").read_text(encoding="utf-8")
    stamp += recorder_version()
    if saved.exists():
        kept = json.loads(saved.read_text(encoding="utf-8"))
        if kept["stamp"] == stamp:
            return kept["record"]
    recorded = launch.record(str(built["program"]), gdb=gdb)
    saved.write_text(json.dumps({"stamp": stamp, "record": recorded}), encoding="utf-8")
    return recorded


@functools.cache
def recorder_version():
    recorder = Path(launch.__file__).parent
    digest = hashlib.sha256()
    for source in sorted(recorder.glob("**/*.py")):
        digest.update(source.read_bytes())
    return digest.hexdigest()


def run_program(program):
    ran = subprocess.run(
        ["setarch", "-R", str(program)],
        input="\n",
        capture_output=True,
        text=True,
        timeout=TIMEOUT,
        check=False,
    )
    return ran.stdout.splitlines(), ran.returncode


def check(name, workspace, gdb="gdb", out=print, stop_at_first_failure=False):
    """Checks the learner's exercise, showing each result: True if it passes."""
    entry, copy = exercise(name), workspace.files(name)
    scratch = workspace.folder / ".build"
    progress = workspace.progress()
    fingerprint = workspace.fingerprint(name)
    if progress["passed"].get(name) == fingerprint:
        out(f"{name}: passed already, and {entry['edit']} has not changed since.")
        return True
    out(f"{name}: checking {copy / entry['edit']}")
    # Every check but a stopping one needs the recording: it starts once the program
    # is linked, beside the rest of the build.
    recorder = concurrent.futures.ThreadPoolExecutor(1)
    recording = []

    def record(program):
        if not stop_at_first_failure:
            recording.append(recorder.submit(launch.record, str(program), gdb=gdb))

    try:
        built, warnings, error = build(name, copy, scratch, on_program=record)
        for place, message in warnings:
            out(f"  hint, from g++: {place}: {message}")
        if error:
            out(f"  build: FAILED: {error[0]}: {error[1]}")
            failure = {"check": "build", "where": error[0], "what": error[1]}
        else:
            out("  build: passed")
            failure = run_checks(
                name, entry, copy, built, scratch, gdb, out, stop_at_first_failure, recording
            )
    finally:
        recorder.shutdown(wait=False)
        prune_objects(scratch / "objects")
    if failure is None:
        progress["passed"][name] = fingerprint
        workspace.save(progress)
        out(f"{name}: passed. `learn.py solution {name}` shows the project's own answer.")
        if len(progress["passed"]) == len(exercises()):
            out("Every exercise passes. Read docs/mistakes.md next: it shows each of these")
            out("mistakes beside the correct FredPtr, and what each tool says of it.")
        return True
    out(f"{name}: not yet. The first failure, in the {failure['check']}:")
    if failure.get("where"):
        out(f"  where: {failure['where']}")
    if failure.get("fred") is not None:
        out(f"  the Fred: {failure['fred']}")
    out(f"  what went wrong: {failure['what']}")
    if failure.get("link"):
        out(f"  where your run first differs from the solution's: {failure['link']}")
    out(f"  stuck? `learn.py hint {name}`")
    return False


def run_checks(
    name, entry, copy, built, scratch, gdb, out, stop_at_first_failure=False, recording=()
):
    """Runs the checks of a built exercise in order, showing each result, and
    returns the first failure ({"check", "what", and "where", "fred", "link" where
    they apply}), or None. Every check runs, so that the learner sees them all,
    unless told to stop at the first failure. A program of the learner's is checked
    by properties, so what the recorder finds, the sharper word, comes before what
    it printed. recording, if given, holds the program's recording begun."""
    recorded = {}

    def recorded_run():
        if not recorded:
            started = next(iter(recording), None)
            made = started.result() if started else launch.record(str(built["program"]), gdb=gdb)
            recorded.update(made)
        return recorded

    def printed():
        failure = program_check(name, entry, copy, built["program"], scratch, out)
        if failure is not None:
            differing, lines = failure.pop("differing"), failure.pop("lines")
            if not stop_at_first_failure:  # the statement that printed it
                failure["where"] = statement_of(recorded_run(), differing, lines)
        return failure

    def recorder():
        return recorder_check(name, entry, recorded_run(), out)

    def memcheck():
        return memcheck_check(built["program"], out)

    checks = [recorder, printed] if is_program(name) else [printed, recorder]
    if "unit-tests" in built:
        checks.insert(0, lambda: unit_test_check(built["unit-tests"], entry, out))
    first = None
    for check_next in [*checks, memcheck]:
        if first is not None and (stop_at_first_failure or check_next is memcheck):
            what = "the checks after it" if stop_at_first_failure else "memcheck"
            out(f"  {what}: skipped, since an earlier check failed")
            break
        failure = check_next()
        first = first or failure
    if first is not None and not stop_at_first_failure:
        first["link"] = comparison_link(name, copy, recorded_run(), scratch, gdb)
    return first


def unit_test_check(program, entry, out):
    passed, total, first = unit_tests(program, entry.get("changed_tests", ()))
    if first is None:
        out(f"  unit tests: {passed} of {total} pass")
        return None
    out(f"  unit tests: FAILED: {passed} of {total} pass; first failing {first[0]}")
    return {"check": "unit tests", "where": first[1], "what": f"{first[0]}: {first[2]}"}


def program_check(name, entry, copy, program, scratch, out):
    """The program against what it must print, and its exit status."""
    printed, status = run_program(program)
    printed = from_freed_memory(printed)
    if is_program(name):
        differing = missing_lines(entry["must_print"], printed) or text_rules(
            entry, (copy / "program.cpp").read_text(encoding="utf-8")
        )
    else:
        differing = first_difference(expected_output(name, scratch), printed)
    if differing is None and status == 0:
        out("  program: prints what it must")
        return None
    what = differing or f"it ends with {describe_end(status)}"
    out(f"  program: FAILED: {what}")
    fred = None if is_program(name) else fred_in(what, printed)
    # Where it went wrong is the statement that printed it, which the recording tells.
    return {
        "check": "program",
        "what": what,
        "fred": fred,
        "differing": differing,
        "lines": len(printed),
    }


def recorder_check(name, entry, recorded, out):
    """No findings, every Fred destroyed, and each copy from the Fred the exercise
    names."""
    source = Path(recorded["source"]["path"]).name
    alive = [fred for fred, life in recorded["freds"].items() if life["destroyed"] is None]
    miscopied = [
        (int(fred), copied)
        for fred, copied in entry.get("copies", {}).items()
        if life_of(recorded, int(fred)).get("copied_from") != copied
    ]
    if recorded["findings"]:
        found = recorded["findings"][0]
        step = recorded["steps"][found["step"]]
        what = f"{found['kind']} at line {step['line']} (`{step['code']}`)"
        where = f"{entry['edit']}:{step['line']}" if is_program(name) else None
        fred = found["fred"]
    elif alive or miscopied:
        fred = alive[0] if alive else miscopied[0][0]
        what = (
            f"Fred {fred} is never destroyed"
            if alive
            else f"Fred {fred} is not a copy of Fred {miscopied[0][1]}, as the exercise asks"
        )
        where = f"{source}:{recorded['steps'][life_of(recorded, fred)['made']]['line']}"
    else:
        out("  recorder: no findings, and every Fred destroyed once")
        return None
    out(f"  recorder: FAILED: {what}")
    return {"check": "recorder", "what": what, "fred": fred, "where": where}


def memcheck_check(program, out):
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
        out("  memcheck: nothing to report")
        return None
    said = next((line for line in memcheck.stderr.splitlines() if line.strip("= ")), "an error")
    failure = {"check": "memcheck", "what": re.sub(r"^==\d+== ", "", said)}
    out(f"  memcheck: FAILED: {failure['what']}")
    return failure


def comparison_link(name, copy, recorded, scratch, gdb):
    """The page of the learner's run beside the solution's, at the first row where
    they differ: by the learner's step there (#step=N), or, where the solution did
    something that the learner's run has no step for, by the row (#row=N); None
    where they do not differ."""
    solution = solution_record(name, scratch, gdb)
    html = copy / "page.html"
    yours = "Your program" if is_program(name) else "Your FredPtr"
    pairs = compare.align(recorded, solution)
    shown = page.comparison(recorded, solution, (yours, "The solution"), pairs=pairs)
    html.write_text(shown, encoding="utf-8")
    row = compare.first_difference(recorded, solution, pairs)
    if row is None:  # the runs are the same: there is nothing to link to
        return None
    mine = pairs[row][0]
    return (
        f"{html.as_uri()}#step={mine + 1}" if mine is not None else f"{html.as_uri()}#row={row + 1}"
    )


def first_difference(expected, printed):
    for number, (want, got) in enumerate(zip(expected, printed), 1):
        if want != got:
            return f"line {number} of its output is `{got}`, where `{want}` was expected"
    if len(printed) != len(expected):
        number = min(len(printed), len(expected)) + 1
        missing = expected[number - 1] if len(expected) > len(printed) else None
        return (
            f"its output ends before line {number}, `{missing}`"
            if missing is not None
            else f"it prints more than expected from line {number}: `{printed[number - 1]}`"
        )
    return None


def statement_of(recorded, differing, printed):
    """file:line of the statement that printed the line differing names, or of the
    last statement run when the program ended early or printed nothing amiss."""
    steps = [step for step in recorded["steps"] if step.get("line")]
    if not steps:
        return None
    found = re.match(r"line (\d+) ", differing or "")
    wanted = int(found[1]) if found else printed
    count = 0
    for step in steps:
        count += len(step["printed"])
        if count >= wanted:
            return f"{Path(recorded['source']['path']).name}:{step['line']}"
    return f"{Path(recorded['source']['path']).name}:{steps[-1]['line']}"


def text_rules(entry, text):
    """What the exercise asks its source to keep, or to be without, that it does
    not: where the answer is to delete code, emptying it must not pass."""
    for kept in entry.get("must_contain", ()):
        if kept not in text:
            return f"`{kept}` is gone, which the exercise asks to keep"
    for pattern in entry.get("must_not_contain", ()):
        found = re.search(pattern, text)
        if found:
            line = text[: found.start()].count("\n") + 1
            return f"line {line} still has `{found[0]}`, which the exercise asks to be without"
    return None


def missing_lines(wanted, printed):
    """The first line the program must print, in order, that it does not."""
    at = 0
    for line in wanted:
        if line not in printed[at:]:
            return f"it does not print `{line}`, which the exercise asks for"
        at = printed.index(line, at) + 1
    return None


def life_of(recorded, fred):
    """A Fred's life in a record, whether its keys are numbers or, read back from
    JSON, strings."""
    freds = recorded["freds"]
    return freds.get(fred, freds.get(str(fred), {}))


def fred_in(text, printed):
    """The Fred a line names, if the program made it: an identifier read from a
    destroyed Fred's memory names none."""
    found = re.search(r"ID=(\d+)", text)
    return int(found[1]) if found and int(found[1]) in made_identifiers(printed) else None


def list_exercises(workspace, out=print):
    progress = workspace.progress()
    for number, entry in enumerate(exercises(), 1):
        name = entry["name"]
        state = (
            "done"
            if name in progress["passed"]
            else "current"
            if name == progress["current"]
            else "to do"
        )
        out(f"{number:2}. {name:<32} {state}")


def confirm(question, yes):
    if yes:
        return True
    try:
        return input(f"{question} [y/N] ").strip().lower() in ("y", "yes")
    except EOFError:
        return False


class Inotify:
    """Linux's word that something changed in a folder: select waits on it, so a
    save is seen at once. Editors that save by writing a new file and renaming it
    over the old are seen too, since the folder is watched, not the file."""

    CHANGES = 0x2 | 0x8 | 0x80 | 0x100  # modify, close after writing, moved in, created

    def __init__(self, folder):
        libc = ctypes.CDLL(None, use_errno=True)
        self.descriptor = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.descriptor < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if libc.inotify_add_watch(self.descriptor, bytes(folder), self.CHANGES) < 0:
            error = ctypes.get_errno()
            os.close(self.descriptor)
            raise OSError(error, f"inotify_add_watch {folder}")

    def fileno(self):
        return self.descriptor

    def drain(self):
        try:
            while os.read(self.descriptor, 65536):
                pass
        except BlockingIOError:
            pass

    def close(self):
        os.close(self.descriptor)


def watcher(folder, poll):
    """An Inotify on the folder, or None where it cannot be had (another system,
    a file system that does not tell): then the folder is polled."""
    if poll:
        return None
    try:
        return Inotify(folder)
    except (OSError, AttributeError) as error:
        print(f"(no inotify here, {error}: checking the file twice a second instead)")
        return None


class Keys:
    """The learner's keys in the watch mode. On a terminal each key counts as it
    is pressed (cbreak mode, put back on close); from a pipe, a line is a key."""

    def __init__(self, stream):
        self.descriptor = stream.fileno()
        self.saved = None
        self.pending = b""
        if os.isatty(self.descriptor):
            self.saved = termios.tcgetattr(self.descriptor)
            tty.setcbreak(self.descriptor)

    @property
    def on_terminal(self):
        return self.saved is not None

    def fileno(self):
        return self.descriptor

    def waiting(self):
        """Whether a key is read already: select would not wake for it."""
        return b"\n" in self.pending

    def read(self):
        """The next key, stripped, or None at the end of the input."""
        if self.on_terminal:
            pressed = os.read(self.descriptor, 64)
            return pressed[:1].decode(errors="replace").strip() if pressed else None
        while b"\n" not in self.pending:
            more = os.read(self.descriptor, 4096)
            if not more:
                line, self.pending = self.pending, b""
                return line.decode(errors="replace").strip() if line else None
            self.pending += more
        line, _, self.pending = self.pending.partition(b"\n")
        return line.decode(errors="replace").strip()

    def confirm(self, question):
        print(f"{question} [y/N] ", end="", flush=True)
        answer = self.read()
        if self.on_terminal:
            print(answer or "")
        return (answer or "").lower() in ("y", "yes")

    def close(self):
        if self.saved is not None:
            termios.tcsetattr(self.descriptor, termios.TCSADRAIN, self.saved)
            self.saved = None


def watch(workspace, gdb, poll=False, poll_seconds=0.5):
    """Checks the current exercise, and again as soon as it is saved; reads n
    (next), h (hint), l (list), r (reset), q (quit) from standard input. Ends
    with 0 on q or the input's end, 130 on Ctrl-C."""
    name = workspace.progress()["current"]
    notifier = None

    def stamp():
        return workspace.fingerprint(name)

    def show(keys):
        """Checks the exercise as it is now, and returns what it was checked as: a
        save while the check runs is then checked next."""
        nonlocal notifier
        if notifier is not None:
            notifier.close()
        notifier = watcher(workspace.files(name), poll)
        checked_as = stamp()
        entry = exercise(name)
        print(f"\n== {name}: edit {workspace.files(name) / entry['edit']}")
        print(f"   change {entry['part']}; keep {entry['keep']}.")
        check(name, workspace, gdb)
        then = "" if keys.on_terminal else ", then Enter"
        print(f"\n[n]ext, [h]int, [l]ist, [r]eset, [q]uit{then}; or save the file")
        sys.stdout.flush()
        return checked_as

    keys = Keys(sys.stdin)
    try:
        seen = show(keys)
        while True:
            if keys.waiting():
                ready = [keys]
            else:
                waiting = [keys] + ([notifier] if notifier is not None else [])
                timeout = None if notifier else poll_seconds
                ready, _, _ = select.select(waiting, [], [], timeout)
            if keys in ready:
                key = keys.read()
                if key is None or key == "q":
                    return 0
                if key == "h":
                    print(exercise(name)["hint"].strip(), flush=True)
                elif key == "l":
                    list_exercises(workspace)
                elif key == "r" and keys.confirm(f"Throw away your work on {name}?"):
                    workspace.reset(name)
                    seen = show(keys)
                elif key == "n":
                    names = [entry["name"] for entry in exercises()]
                    later = names[names.index(name) + 1 :]
                    if not later:
                        print("This is the last exercise.", flush=True)
                        continue
                    name = later[0]
                    progress = workspace.progress()
                    progress["current"] = name
                    workspace.save(progress)
                    seen = show(keys)
                continue
            if notifier is not None and notifier in ready:
                notifier.drain()
            if stamp() != seen:
                time.sleep(0.1)  # an editor may write a file in more than one go
                seen = show(keys)
    except KeyboardInterrupt:
        print()
        return 130
    finally:
        keys.close()
        if notifier is not None:
            notifier.close()


def parse(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument(
        "command",
        nargs="?",
        default="watch",
        choices=["watch", "list", "check", "hint", "start", "reset", "solution"],
    )
    parser.add_argument("name", nargs="?")
    parser.add_argument("--all", action="store_true", help="with reset: every exercise")
    parser.add_argument("--yes", action="store_true", help="with reset: do not ask")
    parser.add_argument(
        "--folder",
        default=str(ROOT / "learn"),
        help="where the learner's copies and progress are (default: learn/)",
    )
    parser.add_argument(
        "--poll",
        action="store_true",
        help="in the watch mode, look at the file twice a second rather than be told "
        "of a save (inotify), for file systems that do not tell",
    )
    parser.add_argument("--gdb", default="gdb")
    return parser.parse_args(argv)


def main(argv=None):
    try:
        args = parse(sys.argv[1:] if argv is None else argv)
    except SystemExit as exit:
        return 2 if exit.code else 0
    workspace = Workspace(args.folder)
    try:
        needs_name = {"hint", "start", "solution"} | ({"reset"} if not args.all else set())
        if args.command in needs_name and not args.name:
            raise Usage(f"{args.command} needs the name of an exercise")
        if args.name:
            exercise(args.name)
        if args.command == "watch":
            return watch(workspace, args.gdb, args.poll)
        if args.command == "list":
            list_exercises(workspace)
            return 0
        if args.command == "check":
            return (
                0 if check(args.name or workspace.progress()["current"], workspace, args.gdb) else 1
            )
        if args.command == "hint":
            print(exercise(args.name)["hint"].strip())
            return 0
        if args.command == "start":
            progress = workspace.progress()
            progress["current"] = args.name
            workspace.save(progress)
            entry = exercise(args.name)
            print(f"{args.name}: edit {workspace.files(args.name) / entry['edit']}")
            print(f"change {entry['part']}; keep {entry['keep']}.")
            return 0
        if args.command == "reset":
            names = [entry["name"] for entry in exercises()] if args.all else [args.name]
            what = "every exercise" if args.all else args.name
            if not confirm(f"Throw away your work on {what}?", args.yes):
                print("Nothing was reset.")
                return 1
            for name in names:
                workspace.reset(name)
            print(f"Reset {what} as shipped.")
            return 0
        if args.command == "solution":
            if args.name not in workspace.progress()["passed"]:
                print(f"learn.py: the solution shows once {args.name} passes", file=sys.stderr)
                return 1
            entry = exercise(args.name)
            mine = (workspace.files(args.name) / entry["edit"]).read_text(encoding="utf-8")
            files = solution_files(args.name, workspace.folder / ".build")
            theirs = files[entry["edit"]].read_text(encoding="utf-8")
            diff = difflib.unified_diff(
                mine.splitlines(), theirs.splitlines(), "yours", "the project's", lineterm=""
            )
            print("\n".join(diff) or "Yours is the project's own, to the letter.")
            return 0
    except Usage as usage:
        print(f"learn.py: {usage}", file=sys.stderr)
        return 2
    return 2


def command():
    """learn.py's exit status, for its script."""
    try:
        return main()
    except BrokenPipeError:
        # The reader went away (learn.py list | head): nothing more can be said.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    except KeyboardInterrupt:
        return 130  # Ctrl-C, as a shell reports it, with no traceback
