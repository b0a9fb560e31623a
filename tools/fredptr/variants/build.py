"""Building FredPtr's variants (a patched owner, a learner's program, FredPtr's
unit tests on either) with the toolchain CMake wrote, for the gallery and the
exercises alike, into a folder of objects named by their contents: a build
compiles again only what an edit changed, and shares the rest between folders
and runs.

    from fredptr.variants import build, toolchain

    builder = build.Builder(toolchain.load(), objects)  # g++; or compiler="clang++",
                                                         # sanitizer="address"
    made = builder.program([copy / "FredPtr.cpp", program_cpp], outputs / "program",
                           includes=[copy], warnings=True)
    made.program            # the linked program, or None
    made.diagnostics        # each Diagnostic the compiler gave of the given sources
    made.problem            # the first error, or why it did not link, or None
    tests = builder.unit_tests([copy / "FredPtr.cpp"], outputs / "unit-tests", includes=[copy])
    said = builder.syntax_check([copy / "FredPtr.cpp"], includes=[copy])   # Diagnostics
    text = builder.preprocess(copy / "FredPtr.cpp", includes=[copy]).stdout  # g++ -E -dD
    builder.prune()         # after a check: old objects go

A source given replaces the library's source of the same name, so a patched
FredPtr.cpp takes the place of the project's. Every compile has the toolchain's
standard, options and definitions, and, but for a unit test's, the debug
information that the recorder reads, without optimisation; the project's
warnings are given to the sources asked for, never as errors. The lower steps
(compile, link) are there too.

Also here: patched_sources, a copy of the project's sources with a patch
applied; parse_diagnostics, what a compiler or clang-tidy said, as data.
"""

import concurrent.futures
import dataclasses
import errno
import fcntl
import functools
import hashlib
import os
import re
import shutil
import tempfile
import time
from pathlib import Path

from . import run

ROOT = Path(__file__).resolve().parents[3]
# The recorder steps through a variant statement by statement, reading g++'s
# debug information.
DEBUG = ["-g", "-O0"]
# A unit test's objects, and the precompiled header they take, are never recorded:
# without debug information they compile in a fifth less time, and link faster.
UNRECORDED = ["-g0"]
SANITIZERS = {"address": ["-fsanitize=address", "-fno-omit-frame-pointer"]}
# What a unit test includes from outside the project, precompiled once: it is
# most of the time that compiling a test file takes.
TEST_HEADERS = ["gtest/gtest.h", "fstream", "optional", "sstream", "string", "vector"]


@dataclasses.dataclass(frozen=True)
class Diagnostic:
    kind: str  # "error", "warning" or "note"
    message: str  # without clang-tidy's ",-warnings-as-errors"
    file: str | None  # as the tool named it; None for the tool's own ("g++: error: ...")
    line: int | None
    column: int | None
    notes: tuple["Diagnostic", ...] = ()  # the notes that followed it

    @property
    def place(self):
        """FILE:LINE, the file's name alone; "" where the tool named none."""
        if self.file is None:
            return ""
        name = Path(self.file).name
        return f"{name}:{self.line}" if self.line is not None else name


PLACED = re.compile(
    r"(?P<file>[^\s:][^:]*):(?P<line>\d+):(?:(?P<column>\d+):)? "
    r"(?P<kind>fatal error|error|warning|note): (?P<message>.*)$"
)
# A driver's own, "g++: fatal error: no input files", or clang's, bare.
UNPLACED = re.compile(
    r"(?:(?P<tool>[\w.+-]+): )?(?P<kind>fatal error|error|warning|note): (?P<message>.*)$"
)


def parse_diagnostics(said):
    """Each error and warning a compiler or clang-tidy printed, in order, once
    for each place and message (a header's, compiled with two sources, is said
    twice), with the notes that follow it; the context lines ("In file included from",
    the source quoted) are left out."""
    found = []
    for line in said.splitlines():
        match = PLACED.match(line) or UNPLACED.match(line)
        if not match:
            continue
        kind = "error" if match["kind"] == "fatal error" else match["kind"]
        placed = "file" in match.groupdict()
        diagnostic = Diagnostic(
            kind,
            match["message"].replace(",-warnings-as-errors", ""),
            match["file"] if placed else None,
            int(match["line"]) if placed else None,
            int(match["column"]) if placed and match["column"] else None,
        )
        if kind == "note":
            if found:
                found[-1] = dataclasses.replace(found[-1], notes=(*found[-1].notes, diagnostic))
            continue
        found.append(diagnostic)
    unique, seen = [], set()
    for diagnostic in found:
        said = (diagnostic.kind, diagnostic.file, diagnostic.line, diagnostic.message)
        if said not in seen:
            seen.add(said)
            unique.append(diagnostic)
    return unique


def patched_sources(patch, folder, files, source=ROOT / "src"):
    """folder, holding the files of source (src/) with patch (a diff of src/, or
    None) applied."""
    folder.mkdir(parents=True, exist_ok=True)
    for file in files:
        shutil.copy(source / file, folder / file)
    if patch:
        # From the repository's root: git apply skips paths outside the folder it runs in.
        applied = run.run(
            ["git", "apply", "--unsafe-paths", f"--directory={folder}", "-p2", str(patch)],
            cwd=ROOT,
            same_addresses=False,
        )
        if not applied.succeeded:
            raise RuntimeError(f"{patch} does not apply: {applied.stderr.strip()}")
    return folder


class ByKind:
    """The errors and the warnings among a result's diagnostics."""

    @property
    def errors(self):
        return [diagnostic for diagnostic in self.diagnostics if diagnostic.kind == "error"]

    @property
    def warnings(self):
        return [diagnostic for diagnostic in self.diagnostics if diagnostic.kind == "warning"]


@dataclasses.dataclass(frozen=True)
class Compiled(ByKind):
    object: Path | None  # None where it did not compile
    said: str  # what the compiler said, kept with the object for each reuse
    diagnostics: tuple[Diagnostic, ...]


@dataclasses.dataclass(frozen=True)
class Linked:
    program: Path | None  # None where it did not link
    said: str

    @property
    def problem(self):
        """Why it did not link, in words: what is missing, or the linker's last line."""
        if self.program is not None:
            return None
        found = re.search(r"undefined reference to `([^']+)'", self.said)
        if found:
            return f"nothing defines {found[1]}"
        lines = self.said.strip().splitlines()
        return lines[-1] if lines else "it does not link"


# The system's words where a compiler or linker could not write what it makes: a
# full or read-only disk, which is no fault of the sources.
UNWRITTEN = tuple(os.strerror(number) for number in (errno.ENOSPC, errno.EDQUOT, errno.EROFS))


def unwritten(*said):
    """The system's reason, in what compilers and linkers said, that one could not
    write what it makes, or None."""
    return next((reason for text in said for reason in UNWRITTEN if reason in text), None)


@dataclasses.dataclass(frozen=True)
class Built(ByKind):
    """A program built from given sources and what it takes of the library."""

    program: Path | None  # None where it did not compile or link
    diagnostics: tuple[Diagnostic, ...]  # of the given sources
    linked: Linked | None  # None where it did not compile
    unwritten: str | None = None  # where it was not built: a full disk, say (unwritten())

    @property
    def problem(self):
        """The first error ("FredPtr.cpp:12: message"), or why it did not link, or
        None where it was built."""
        if self.program is not None:
            return None
        if self.errors:
            first = self.errors[0]
            return f"{first.place}: {first.message}" if first.place else first.message
        if self.linked is None:
            return "it does not compile"
        return f"it does not link: {self.linked.problem}"


def workers():
    """How many compiles go side by side: one for each core this may use."""
    return len(os.sched_getaffinity(0))


class Builder:
    """Compiles and links with one compiler of a Toolchain, into objects (a folder
    that builds, threads and processes may share)."""

    def __init__(self, toolchain, objects, compiler="g++", sanitizer=None):
        self.toolchain = toolchain
        self.objects = Path(objects)
        self.compiler = toolchain.compiler(compiler)
        self.command = [
            self.compiler.command,
            standard_option(self.compiler.command, toolchain.standard),
            *toolchain.library_flags,
            *DEBUG,
            *SANITIZERS.get(sanitizer, []),
        ]
        if sanitizer is not None and sanitizer not in SANITIZERS:
            raise ValueError(f"no sanitizer {sanitizer}: {', '.join(SANITIZERS)}")
        self.sanitizer = sanitizer

    # The steps.

    def compile(self, source, includes=(), warnings=False, unit_test=False, anywhere=False):
        """source compiled into the objects' folder, reused where it was compiled
        from the same contents already (Compiled). includes are searched before
        the library's own folders (and, for a unit test, the tests'). An object is
        named by the source, the command, the compiler's version, and each header
        that a quoted #include finds first in those folders, each by its path too,
        which the debug information holds and the recorder reads, unless the
        object is never recorded (anywhere: a unit test's always is not): then an
        object serves every folder of the same headers."""
        source = Path(source)
        command = [*self.command, *(self.compiler.warnings if warnings else [])]
        folders = self.folders(includes, unit_test)
        if unit_test:
            anywhere = True
            command += [*UNRECORDED, *self.precompiled_options()]

        def name():
            key = hashlib.sha256(source.read_bytes())
            key.update("\0".join([*command, self.version()]).encode())
            if unit_test:
                key.update(self.googletest_stamp().encode())
            found = {}
            for folder in [source.parent, *folders]:
                for header_file in Path(folder).glob("*.h"):
                    found.setdefault(header_file.name, header_file)
            for header_name, header_file in sorted(found.items()):
                key.update(header_name.encode() + b"\0" + header_file.read_bytes())
                if not anywhere:
                    key.update(str(header_file.resolve()).encode())
            if not anywhere:
                key.update(str(source.resolve()).encode())
            return f"{source.stem}-{key.hexdigest()[:16]}.o"

        target = self.objects / name()
        searched = self.searched(folders, unit_test)
        made, said = made_once(
            target,
            [*command, *searched, "-c", str(source)],
            target.with_suffix(".txt"),
            # A save while the compiler reads the files would make an object of
            # other contents than its name says: it is not kept.
            unchanged=lambda: name() == target.name,
        )
        return Compiled(made, said, tuple(parse_diagnostics(said)))

    def link(self, objects, output, unit_tests=False):
        """output linked from objects (and GoogleTest, for unit tests), unless it was
        linked from these very objects, whose names say their contents."""
        output = Path(output)
        libraries = (
            [str(path) for path in self.toolchain.googletest_libraries] if unit_tests else []
        )
        parts = output.with_name(output.name + ".parts")
        listed = "\n".join(map(str, [*objects, *libraries]))
        if output.exists() and parts.exists() and parts.read_text(encoding="utf-8") == listed:
            output.touch()  # newer than its sources, as the recorder asks, though not changed
            return Linked(output, "")
        parts.unlink(missing_ok=True)
        output.parent.mkdir(parents=True, exist_ok=True)
        sanitizer = SANITIZERS.get(self.sanitizer, [])
        command = [
            self.compiler.command,
            *self.toolchain.link_options,
            *sanitizer,
            *map(str, objects),
            *libraries,
            "-pthread",
        ]
        linked = run.run([*command, "-o", str(output)], same_addresses=False)
        if not linked.succeeded:
            return Linked(None, linked.stderr or run.describe(linked.ending))
        parts.write_text(listed, encoding="utf-8")
        return Linked(output, linked.stderr)

    def arguments(self, source, includes=(), warnings=False):
        """What compile() gives the compiler for source, but for where the object
        goes and a unit test's precompiled header: an editor's compile command."""
        command = [*self.command, *(self.compiler.warnings if warnings else [])]
        searched = self.searched(self.folders(includes, unit_test=False), unit_test=False)
        return [*command, *searched, "-c", str(source)]

    def preprocess(self, source, includes=(), unit_test=False, whole=False):
        """What the preprocessor makes of source, given what compile() would give
        it, with each #define and #undef kept where it stood (-dD): a run.Run,
        whose stdout is the text. A unit test's outside headers are left to the
        precompiled header that its compile uses, unless the whole text is asked
        for."""
        command = [
            *self.command,
            *([*UNRECORDED, *self.precompiled_options()] if unit_test else []),
        ]
        command += self.searched(self.folders(includes, unit_test), unit_test)
        command += ["-E", "-dD", *([] if whole else ["-fpch-preprocess"])]
        return run.run([*command, str(source)], same_addresses=False)

    def syntax_check(self, sources, includes=(), warnings=True):
        """What the compiler says of the sources, compiled together and never
        kept, with the project's warnings: (Diagnostics, what it said)."""
        folders = self.folders(includes, unit_test=False)
        command = [*self.command, *(self.compiler.warnings if warnings else [])]
        searched = [item for folder in folders for item in ("-I", str(folder))]
        checked = run.run(
            [*command, *searched, "-fsyntax-only", *map(str, sources)], same_addresses=False
        )
        said = checked.stderr
        if isinstance(checked.ending, (run.NotStarted, run.TimedOut)):
            said = f"{self.compiler.name}: error: it {run.describe(checked.ending)}"
        return parse_diagnostics(said), said

    # Whole programs.

    def library(self, replaced=()):
        """The library's objects, compiled side by side, but for those whose
        sources' names are in replaced: [Compiled]."""
        names = {Path(source).name for source in replaced}
        sources = [path for path in self.toolchain.library_sources if path.name not in names]
        return self.side_by_side([{"source": source} for source in sources])

    def test_helpers(self):
        """The tests' helpers' objects, which every unit-test program links."""
        return self.side_by_side(
            [{"source": source, "anywhere": True} for source in self.toolchain.test_helpers]
        )

    def program(self, sources, output, includes=(), warnings=False):
        """A program of the sources (the project's warnings on them if asked) and of
        the library but for what they replace: Built. A quoted #include looks
        beside its source first: a source whose folder holds headers that includes
        are to override (src/main.cpp's holds FredPtr.h) is to be copied away."""
        given = self.side_by_side(
            [{"source": source, "includes": includes, "warnings": warnings} for source in sources]
        )
        return self.linked(given, self.library(sources), output, unit_tests=False)

    def unit_tests(self, sources, output, includes=(), tests=None):
        """A GoogleTest program of FredPtr's unit tests (the toolchain's, unless
        tests are given), the tests' helpers, the sources (an owner, with the
        project's warnings) and the library but for what they replace: Built."""
        self.toolchain.require_googletest()
        tests = self.toolchain.owner_tests if tests is None else tests
        given = self.side_by_side(
            [{"source": source, "includes": includes, "warnings": True} for source in sources]
            + [{"source": test, "includes": includes, "unit_test": True} for test in tests]
        )
        rest = self.library(sources) + self.test_helpers()
        return self.linked(given, rest, output, unit_tests=True)

    def linked(self, given, rest, output, unit_tests):
        diagnostics = tuple(diagnostic for made in given for diagnostic in made.diagnostics)
        if any(made.object is None for made in [*given, *rest]):
            return Built(
                None, diagnostics, None, unwritten(*(made.said for made in [*given, *rest]))
            )
        objects = [made.object for made in [*given, *rest]]
        linked = self.link(objects, output, unit_tests)
        cause = unwritten(linked.said) if linked.program is None else None
        return Built(linked.program, diagnostics, linked, cause)

    def side_by_side(self, jobs):
        """[Compiled] of compile(**job) for each job, in order."""
        if len(jobs) < 2:
            return [self.compile(**job) for job in jobs]
        with concurrent.futures.ThreadPoolExecutor(min(len(jobs), workers())) as pool:
            return list(pool.map(lambda job: self.compile(**job), jobs))

    # What the steps share.

    def folders(self, includes, unit_test):
        """The folders searched, in order, each once."""
        found = []
        tests = self.toolchain.test_includes if unit_test else ()
        for folder in [*includes, *self.toolchain.library_includes, *tests]:
            if Path(folder) not in found:
                found.append(Path(folder))
        return found

    def searched(self, folders, unit_test):
        """The options that name the folders searched, and GoogleTest's for a unit
        test."""
        searched = [item for folder in folders for item in ("-I", str(folder))]
        outside = self.toolchain.googletest_includes if unit_test else ()
        return searched + [item for folder in outside for item in ("-isystem", str(folder))]

    def version(self):
        """The compiler's version, in every object's name: an upgrade builds them all
        again."""
        return compiler_version(self.compiler.command)

    def system_folders(self):
        """The folders the compiler searches of its own for an #include, after
        those it is given."""
        return system_folders(self.compiler.command, self.command[1])

    def precompiled_options(self):
        """What makes a unit test's compile use the precompiled header, if any."""
        header = self.precompiled_test_header()
        if header is None:
            return []
        # Resolved: the same header, in a folder that checks share, has one name.
        return ["-Winvalid-pch", "-include", str(header.resolve())]

    def googletest_stamp(self):
        """GoogleTest's libraries as they are now, in a unit test's object's name: its
        headers are not hashed, but an upgrade changes its libraries."""
        stamps = []
        for library in self.toolchain.googletest_libraries:
            found = library.stat() if library.exists() else None
            stamps.append(
                f"{library}:{found.st_size}:{found.st_mtime_ns}" if found else str(library)
            )
        return "\n".join(stamps)

    def precompiled_test_header(self):
        """The unit tests' outside headers, precompiled with the flags the tests are
        compiled with, made once: g++ uses it only where those flags match. None
        where it cannot be made, or for clang++, whose precompiled headers are
        another kind: the tests then compile without it."""
        if self.compiler.name != "g++":
            return None
        text = "".join(f"#include <{header}>\n" for header in TEST_HEADERS)
        stamp = " ".join([*self.command, *UNRECORDED, self.version(), self.googletest_stamp()])
        key = hashlib.sha256((text + stamp).encode()).hexdigest()[:16]
        header = self.objects / f"test-headers-{key}" / "test-headers.h"
        if not header.exists():
            header.parent.mkdir(parents=True, exist_ok=True)
            # A file of its own, moved into place whole: two threads of one check, or
            # two checks, may write it at once, and a third compile with it meanwhile.
            descriptor, part = tempfile.mkstemp(dir=header.parent)
            with os.fdopen(descriptor, "w", encoding="utf-8") as written:
                written.write(text)
            os.replace(part, header)
        outside = [
            item
            for folder in self.toolchain.googletest_includes
            for item in ("-isystem", str(folder))
        ]
        compiled, _ = made_once(
            header.with_name("test-headers.h.gch"),
            [*self.command, *UNRECORDED, *outside, "-x", "c++-header", str(header)],
        )
        return header if compiled else None

    def prune(self, kept=8, minutes=10):
        """Removes the objects of each source but the kept last used, and but those
        used in the last minutes, which a build beside this one may yet link: every
        save of a learner's makes new ones, and they would fill the disk."""
        by_source = {}
        for made in self.objects.glob("*.o"):
            try:
                used = made.stat().st_mtime
            except FileNotFoundError:
                continue  # pruned meanwhile by a build beside this one
            by_source.setdefault(made.stem.rpartition("-")[0], []).append((used, made))
        recent = time.time() - minutes * 60
        for made in by_source.values():
            made.sort(reverse=True)
            for used, old in made[kept:]:
                if used < recent:
                    for path in (old, old.with_suffix(".txt"), Path(f"{old}.lock")):
                        path.unlink(missing_ok=True)


def shared_scratch(toolchain):
    """Where the tools build variants for a build folder's own use, in it: the
    gallery's patched owners and the exercises' solutions. Its objects
    (scratch/objects) are theirs and the project's tests' alike, so that what two
    of them compile of the same contents, FredPtr's unit tests on one owner's
    header among them, is compiled once."""
    return toolchain.folder / "variants"


# The drafts' names of the standards, for compilers older than the standard.
DRAFTS = {20: "2a", 23: "2b", 26: "2c"}


@functools.cache
def standard_option(command, standard):
    """The compiler's option for the standard: -std=c++23, or -std=c++2b where it
    knows the standard by its draft's name alone."""
    option = f"-std=c++{standard}"
    if standard not in DRAFTS:
        return option
    probe = run.run(
        [command, option, "-fsyntax-only", "-x", "c++", os.devnull], same_addresses=False
    )
    return option if probe.succeeded else f"-std=c++{DRAFTS[standard]}"


@functools.cache
def compiler_version(command):
    return run.run([command, "--version"], same_addresses=False).stdout


@functools.cache
def system_folders(command, standard):
    """The folders a compiler searches of its own, from what its preprocessor says
    of its search (-v): () where it cannot say."""
    said = run.run(
        [command, standard, "-E", "-Wp,-v", "-x", "c++", os.devnull], same_addresses=False
    ).stderr
    if "End of search list." not in said:
        return ()
    # The <...> search, which is the quoted search's end.
    listed = said.rpartition("search starts here:\n")[2].partition("End of search list.")[0]
    return tuple(
        Path(os.path.normpath(line.strip())) for line in listed.splitlines() if line.strip()
    )


def made_once(target, command, said=None, unchanged=lambda: True):
    """target, made by command (given -o) unless it is made already, and what
    command said, kept in said if given; or (None, what it said) if it fails, or if
    unchanged() says that what it was made from changed meanwhile. It is made
    under a lock and moved into place whole: builds that share a folder of
    objects make each once, and none sees one half written."""
    target.parent.mkdir(parents=True, exist_ok=True)
    with open(f"{target}.lock", "w", encoding="utf-8") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if target.exists():
            os.utime(target)  # used now: what prune keeps
        else:
            made = run.run([*command, "-o", f"{target}.part"], same_addresses=False)
            if not made.succeeded:
                Path(f"{target}.part").unlink(missing_ok=True)
                if isinstance(made.ending, (run.NotStarted, run.TimedOut)):
                    return None, f"{Path(command[0]).name}: error: it {run.describe(made.ending)}"
                return None, made.stderr
            if not unchanged():
                os.unlink(f"{target}.part")
                return None, f"{command[-1]} changed while it was compiled: build it again"
            if said is not None:
                said.write_text(made.stderr, encoding="utf-8")
            os.replace(f"{target}.part", target)
    return target, said.read_text(encoding="utf-8") if said is not None else ""
