"""An exercise's programs, built from the learner's files with the toolchain CMake
wrote: the program it runs and, for an owner, its unit tests. Objects are named
by their contents and shared between folders (fredptr.variants.build), so a
check compiles again only what an edit changed."""

import concurrent.futures
import dataclasses
import errno
import functools
import os
import shutil
from pathlib import Path

from ..variants import build as variants_build
from ..variants import toolchain
from . import checks, manifest, sources
from .manifest import ROOT
from .verdicts import CannotCheck, Failure, Place


@dataclasses.dataclass
class Built:
    """programs: {"program": path, and "unit-tests": path for an owner}, or None
    where the build failed; warnings: [(Place, message)]; error: its Failure."""

    programs: dict | None
    warnings: list
    error: Failure | None = None


@functools.cache
def found_toolchain():
    """The toolchain of the debug preset's build, which is configured if it has not
    been (and says so)."""
    return toolchain.load()


def solutions_scratch():
    """Where the solutions are patched, built and recorded: in the build folder, for
    every learner's folder, and never in one, where they would be there to read
    before a pass; beside the gallery's builds, which share their objects."""
    return variants_build.shared_scratch(found_toolchain())


def builder(scratch):
    # By their own paths: what a program is linked from, and so whether it is
    # linked and recorded again, is the same for every check that shares them.
    objects = scratch / "objects"
    objects.mkdir(parents=True, exist_ok=True)
    return variants_build.Builder(found_toolchain(), objects.resolve())


def place_of(diagnostic):
    return Place(Path(diagnostic.file).name, diagnostic.line)


# The notes of an error shown at most: a call that matches no overload has a note
# for every candidate.
NOTES = 6


def said_whole(error):
    """A compiler's error as it said it, with the notes that follow it ("'move' is
    defined in header '<utility>'; did you forget to '#include <utility>'?")."""
    lines = [error.message]
    for note in error.notes[:NOTES]:
        lines.append(f"    note: {note.place + ': ' if note.place else ''}{note.message}")
    if len(error.notes) > NOTES:
        lines.append(f"    (and {len(error.notes) - NOTES} notes more)")
    return "\n".join(lines)


def failure_of(built, file):
    """The build's Failure of a Built that is not built: the first error, with its
    notes, or why it did not link, at file; CannotCheck where what it makes could
    not be written (a full disk), which is no fault of the learner's."""
    if built.unwritten:
        advice = (
            "name a folder on a writable disk with --folder"
            if built.unwritten == os.strerror(errno.EROFS)
            else "free some space on the disk, and check again"
        )
        raise CannotCheck(f"the build could not write what it makes ({built.unwritten}): {advice}")
    if built.errors:
        first = built.errors[0]
        return Failure("build", said_whole(first), place_of(first) if first.file else None)
    if built.linked is None:
        return Failure("build", "it does not compile")
    return Failure("build", f"it does not link: {built.linked.problem}", Place(file))


def in_the_learners_files(failure, built, entry, copy):
    """A build's failure in a test source, which the learner's owner brought about (a
    static assertion of what FredPtr must be): placed at the member the exercise
    repairs, with the test's own file and line said, from the project's root."""
    first = built.errors[0] if built.errors else None
    tests = {source.resolve() for source in unit_test_sources(entry)}
    if first is None or first.file is None or Path(first.file).resolve() not in tests:
        return failure
    repairing, place = checks.repaired_place(entry, copy)
    said = f"{checks.from_root(first.file)}:{first.line}{repairing}: {failure.message}"
    return dataclasses.replace(failure, message=said, place=place)


def add_warnings(warnings, built):
    for diagnostic in built.warnings:
        said = (place_of(diagnostic), diagnostic.message)
        if said not in warnings:  # a source compiled for two programs warns twice
            warnings.append(said)


def program_beside(source, folder):
    """The owner exercise's program, where it can include the learner's FredPtr.h:
    a quoted #include looks beside the file first, and the demo's main.cpp must not
    find the project's own FredPtr.h there. The copy is in folder/demo."""
    if source.parent != sources.SOURCE:
        return source
    beside = folder / "demo" / source.name
    if not beside.exists() or beside.read_bytes() != source.read_bytes():
        beside.parent.mkdir(parents=True, exist_ok=True)
        # Moved into place whole, as builds beside this one may read it; only when
        # changed: the recorder wants it older than the program.
        part = beside.with_name(f"{beside.name}.{os.getpid()}.part")
        shutil.copy(source, part)
        os.replace(part, beside)
    return beside


def build_program(entry, source, scratch, outputs, on_program):
    """A program exercise: the learner's program (or the solution) on the correct
    owner."""
    warnings = []
    made = builder(scratch).program(
        [source], outputs / "program", includes=[source.parent], warnings=True
    )
    add_warnings(warnings, made)
    if made.program is None:
        return Built(None, warnings, failure_of(made, source.name))
    on_program(made.program)
    return Built({"program": made.program}, warnings)


def unit_test_sources(entry):
    """The contract's tests where the exercise keeps the contract, and its own."""
    contract = list(found_toolchain().owner_tests) if entry.contract_tests else []
    return contract + ([entry.extra_tests_file] if entry.extra_tests_file else [])


def build_owner(entry, copy, scratch, outputs, on_program, unit_tests=True):
    """An owner exercise: the program it runs and, unless not asked for, its unit
    tests, on the owner in copy. The unit tests, the slowest to compile, start
    once the owner compiles, and go on compiling while the program is linked and
    handed to on_program."""
    making = builder(scratch)
    owner = copy / "FredPtr.cpp"
    # A solution's demo is copied beside the objects, which checks share: so are
    # its objects and its program.
    shared = scratch / "objects"
    if copy == sources.SOURCE or copy.resolve().is_relative_to(shared.resolve()):
        # By its own path, which the debug information holds: the objects' folder
        # may be a link that a check's folder, gone later, has.
        program = program_beside(sources.own_program(entry), shared.resolve())
    else:
        program = sources.program_in(entry, copy)
    warnings = []
    given = [
        {"source": source, "includes": [copy], "warnings": True} for source in (owner, program)
    ]
    compiled = making.side_by_side(given)
    if any(made.object is None for made in compiled):
        diagnostics = tuple(diagnostic for made in compiled for diagnostic in made.diagnostics)
        cause = variants_build.unwritten(*(made.said for made in compiled))
        failed = variants_build.Built(None, diagnostics, None, cause)
        add_warnings(warnings, failed)
        return Built(None, warnings, failure_of(failed, owner.name))
    with concurrent.futures.ThreadPoolExecutor(1) as beside:
        # What still compiles reads the learner's files, which may change once the
        # check is over: leaving the pool waits for it.
        tests = None
        if unit_tests:
            tests = beside.submit(
                making.unit_tests,
                [owner],
                outputs / "unit-tests",
                includes=[copy],
                tests=unit_test_sources(entry),
            )
        made = making.program([owner, program], outputs / "program", [copy], warnings=True)
        add_warnings(warnings, made)
        if made.program is None:
            return Built(None, warnings, failure_of(made, owner.name))
        on_program(made.program)
        if tests is None:
            return Built({"program": made.program}, warnings)
        tested = tests.result()
    add_warnings(warnings, tested)
    if tested.program is None:
        return Built(
            None,
            warnings,
            in_the_learners_files(failure_of(tested, owner.name), tested, entry, copy),
        )
    return Built({"unit-tests": tested.program, "program": made.program}, warnings)


def build(entry, source, scratch, outputs, on_program=lambda program: None, unit_tests=True):
    """The exercise's programs, linked in outputs, from source: the program's file
    for a program exercise, the owner's folder for an owner one. on_program is
    given the program as soon as it is linked. An owner's unit tests are built
    unless not asked for."""
    outputs.mkdir(parents=True, exist_ok=True)
    if entry.is_program:
        return build_program(entry, source, scratch, outputs, on_program)
    return build_owner(entry, source, scratch, outputs, on_program, unit_tests)


def compile_commands(folder, scratch):
    """compile_commands.json's entries for the sources a learner edits in folder
    (folder/NAME for each exercise, made yet or not), compiled as a check compiles
    them: an editor's language server then finds their headers and knows their
    flags."""
    making = builder(scratch)
    return [
        {
            "directory": str(ROOT),
            "file": str(folder / entry.name / file),
            "arguments": making.arguments(
                folder / entry.name / file, includes=[folder / entry.name], warnings=True
            ),
        }
        for entry in manifest.exercises()
        for file in entry.edited_files
        if file.endswith(".cpp")
    ]


def prune(scratch):
    """Removes the old objects of the learner's saves."""
    builder(scratch).prune()
