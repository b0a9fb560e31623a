"""An exercise's programs, built from the learner's files: the program it runs
and, for an owner, its unit tests. Objects are named by their contents and
shared between folders, so a check compiles again only what an edit changed."""

import concurrent.futures
import dataclasses
import fcntl
import functools
import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from ..variants.build_output import diagnostics, warning_flags
from . import sources
from .verdicts import Failure, Place

# The library but for its owner, which each exercise brings, and the demo.
LIBRARY = sorted(
    path.name
    for path in sources.SOURCE.glob("*.cpp")
    if path.name not in ("FredPtr.cpp", "main.cpp")
)
TIMEOUT = 60
# What a unit test includes from outside the project, precompiled once: it is
# most of the time that compiling a test file takes.
TEST_HEADERS = ["gtest/gtest.h", "fstream", "optional", "sstream", "string", "vector"]
COMPILE = ["g++", "-std=c++17", "-g", "-O0", "-UNDEBUG"]


@dataclasses.dataclass
class Built:
    """programs: {"program": path, and "unit-tests": path for an owner}, or None
    where the build failed; warnings: [(Place, message)]; error: its Failure."""

    programs: dict | None
    warnings: list
    error: Failure | None = None


def object_name(source, command, includes, anywhere):
    """An object's name, from what goes into it: the source, the command, and the
    header that each quoted #include finds first (in the source's folder, then in
    includes), each by its path too, which the debug information holds and the
    recorder reads, unless the object is never recorded (anywhere)."""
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


def compile_object(source, objects, includes, flags=(), precompiled=None, anywhere=False):
    """Compiles source into objects/, unless an object of the same contents is
    there: a unit test's object serves every folder of the same headers. Returns
    (object, what g++ said), or (None, what g++ said)."""
    command = [*COMPILE, *flags]
    if precompiled is not None:
        # Resolved: the same header, in a folder that checks share, has one name.
        command += ["-Winvalid-pch", "-include", str(precompiled.resolve())]
    target = objects / object_name(source, command, includes, anywhere)
    searched = [item for folder in includes for item in ("-I", str(folder))]
    # What g++ said is kept beside the object, to be shown whenever it is reused.
    return made_once(
        target,
        [*command, *searched, "-c", str(source)],
        target.with_suffix(".txt"),
        # A save while g++ reads the files would make an object of other contents
        # than its name says: it is not kept.
        unchanged=lambda: object_name(source, command, includes, anywhere) == target.name,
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
    their contents: (whether it links, what the linker said)."""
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


def link_error(parts, output, libraries=(), file="FredPtr.cpp"):
    """Links output: None, or the build's Failure where it does not link."""
    linked, text = link(parts, output, libraries)
    if linked:
        return None
    found = re.search(r"undefined reference to `([^']+)'", text)
    missing = f"nothing defines {found[1]}" if found else text.strip().splitlines()[-1]
    return Failure("build", f"it does not link: {missing}", Place(file))


def compiled(made, warnings):
    """The objects of finished compiles, adding what g++ warned of to warnings; or
    the build's Failure, at the first error, if one did not compile."""
    said = "\n".join(text for _, text in made)
    warnings += [(place_of(place), message) for place, message in diagnostics(said, "warning")]
    errors = diagnostics(said, "error")
    if errors:
        return Failure("build", errors[0][1], place_of(errors[0][0]))
    if any(made_object is None for made_object, _ in made):
        return Failure("build", "it does not compile")
    return [made_object for made_object, _ in made]


def place_of(file_and_line):
    file, _, line = file_and_line.rpartition(":")
    return Place(file, int(line))


def workers():
    return len(os.sched_getaffinity(0))


def library_objects(pool, objects, files=LIBRARY):
    return [
        pool.submit(compile_object, sources.SOURCE / file, objects, [sources.SOURCE])
        for file in files
    ]


def build_program(entry, source, scratch, outputs, on_program):
    """A program exercise: the learner's program (or the solution) on the correct
    owner."""
    objects = scratch / "objects"
    warnings = []
    with concurrent.futures.ThreadPoolExecutor(workers()) as pool:
        library = library_objects(pool, objects, [*LIBRARY, "FredPtr.cpp"])
        program = compile_object(
            source, objects, [source.parent, sources.SOURCE], warning_flags()["g++"]
        )
        made = compiled([program], warnings)
        library = [made_object for made_object, _ in (future.result() for future in library)]
    if isinstance(made, Failure):
        return Built(None, warnings, made)
    error = link_error([*made, *library], outputs / "program", (), source.name)
    if error:
        return Built(None, warnings, error)
    on_program(outputs / "program")
    return Built({"program": outputs / "program"}, warnings)


def program_beside(source, scratch):
    """The owner exercise's program, where it can include the learner's FredPtr.h:
    a quoted #include looks beside the file first, and the demo's main.cpp must not
    find the project's own FredPtr.h there."""
    if source.parent != sources.SOURCE:
        return source
    beside = scratch / "demo" / source.name
    if not beside.exists() or beside.read_bytes() != source.read_bytes():
        beside.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(source, beside)  # only when changed: the recorder wants it older
    return beside


def build_owner(entry, copy, scratch, outputs, on_program):
    """An owner exercise: the program it runs and its unit tests, on the owner in
    copy. The unit tests, the slowest to compile, go on compiling while the
    program is linked and handed to on_program."""
    objects = scratch / "objects"
    flags = warning_flags()["g++"]
    included = [copy, sources.SOURCE]
    warnings = []

    def compile_test(test):
        header = precompiled_test_header(objects)
        return compile_object(test, objects, [*included, sources.TESTS], (), header, True)

    pool = concurrent.futures.ThreadPoolExecutor(workers())
    try:
        tests = [pool.submit(compile_test, test) for test in sources.test_sources(entry)]
        owner = pool.submit(compile_object, copy / "FredPtr.cpp", objects, included, flags)
        program = program_beside(sources.own_program(entry), scratch)
        program = pool.submit(compile_object, program, objects, included, flags)
        allocation = sources.TESTS / "FailingAllocation.cpp"
        allocation = pool.submit(
            compile_object, allocation, objects, [sources.SOURCE, sources.TESTS]
        )
        library = library_objects(pool, objects)
        made = compiled([owner.result(), program.result()], warnings)
        if isinstance(made, Failure):
            return Built(None, warnings, made)
        library = [future.result()[0] for future in library]
        error = link_error([made[1], made[0], *library], outputs / "program")
        if error:
            return Built(None, warnings, error)
        on_program(outputs / "program")
        tests = compiled([future.result() for future in tests], warnings)
        if isinstance(tests, Failure):
            return Built(None, warnings, tests)
        parts = [*tests, made[0], allocation.result()[0], *library]
        error = link_error(parts, outputs / "unit-tests", ["-lgtest_main", "-lgtest"])
        if error:
            return Built(None, warnings, error)
    finally:
        # What still compiles reads the learner's files, which may change once the
        # check is over: it ends first.
        pool.shutdown(cancel_futures=True)
    return Built({"unit-tests": outputs / "unit-tests", "program": outputs / "program"}, warnings)


def build(entry, source, scratch, outputs, on_program=lambda program: None):
    """The exercise's programs, linked in outputs, from source: the program's file
    for a program exercise, the owner's folder for an owner one. on_program is
    given the program as soon as it is linked."""
    outputs.mkdir(parents=True, exist_ok=True)
    if entry.is_program:
        return build_program(entry, source, scratch, outputs, on_program)
    return build_owner(entry, source, scratch, outputs, on_program)
