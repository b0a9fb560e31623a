"""The compilers, flags and files that FredPtr's variants are built with, as
CMake found them for a build folder: cmake/Variants.cmake writes
BUILD/fredptr-variants.json whenever the build is configured, from the targets
themselves, and this module reads it. Nothing here reads CMake's own files.

    from fredptr.variants import toolchain

    found = toolchain.load()                # the debug preset's build, build/debug
    found = toolchain.load("build/release") # or any configured build folder
    found.compilers["clang++"].command      # "/usr/bin/clang++"
    found.compilers["g++"].warnings         # the project's warnings for g++
    found.flags                             # ["-std=c++17", "-UNDEBUG", ...]
    found.library_sources                   # src/Console.cpp, ..., src/FredPtr.cpp
    found.memcheck                          # valgrind and its options, or ()
    found.link_options                      # ["-fuse-ld=gold"], or ()

Where the debug preset's build has no such file yet, load() configures it
(`cmake --preset debug`, configure only) and says so in one line on standard
error. Any failure raises ToolchainError, whose text is one line that a command
prints as it is.
"""

import dataclasses
import fcntl
import functools
import json
import sys
from pathlib import Path

from . import run

ROOT = Path(__file__).resolve().parents[3]
# The debug preset's binaryDir: what the gallery and the exercises build beside.
DEBUG_BUILD = ROOT / "build" / "debug"
FILE_NAME = "fredptr-variants.json"
CONFIGURE = ["cmake", "--preset", "debug"]
CONFIGURE_SECONDS = 300


class ToolchainError(Exception):
    """The toolchain cannot be had; its text is one line, for a command to print."""


@dataclasses.dataclass(frozen=True)
class Compiler:
    name: str  # "g++" or "clang++"
    command: str  # its path, or "" where it is not installed
    warnings: tuple[str, ...]  # the project's warning flags for it, never errors


@dataclasses.dataclass(frozen=True)
class Toolchain:
    """What a variant is built with. Sources are the files compiled, headers left
    out; folders are absolute, the compilers' own left out."""

    folder: Path  # the build folder the file describes
    compilers: dict[str, Compiler]
    standard: int  # 17 for C++17
    options: tuple[str, ...]  # the library's compile options, warnings left out
    definitions: tuple[str, ...]  # the library's definitions, NAME or NAME=VALUE
    library_includes: tuple[Path, ...]
    library_sources: tuple[Path, ...]  # the owner, FredPtr.cpp, among them
    demo_sources: tuple[Path, ...]  # src/main.cpp
    test_helpers: tuple[Path, ...]  # testing/FailingAllocation.cpp: the unit tests link it
    owner_tests: tuple[Path, ...]  # FredPtr's unit tests, testing/FredPtrTest.cpp
    test_includes: tuple[Path, ...]  # what FredPtr's unit tests are compiled with
    googletest_includes: tuple[Path, ...]
    googletest_libraries: tuple[Path, ...]  # gtest_main's, then gtest's
    memcheck: tuple[str, ...]  # valgrind and its options; () where it is missing
    link_options: tuple[str, ...] = ()  # what every link takes: the linker to use

    @property
    def flags(self):
        """What every compile of a variant takes: the standard, and the library's
        options and definitions. (A compiler that knows a standard by its draft's
        name alone is given that name by build.py.)"""
        return [f"-std=c++{self.standard}", *self.library_flags]

    @property
    def library_flags(self):
        """The library's options and definitions."""
        return [*self.options, *(f"-D{definition}" for definition in self.definitions)]

    def compiler(self, name="g++"):
        """The compiler of that name, or ToolchainError where it is not installed."""
        found = self.compilers.get(name)
        if found is None or not found.command:
            raise ToolchainError(f"{name} is not installed, or this build did not find it")
        return found

    def require_googletest(self):
        """ToolchainError unless the build has FredPtr's unit tests and GoogleTest,
        which a build configured without its tests lacks."""
        if not (self.owner_tests and self.googletest_libraries):
            raise ToolchainError(
                f"{self.folder} has no unit tests: configure it with BUILD_TESTING on"
            )


def load(folder=None):
    """The toolchain of a build folder (the debug preset's by default), read once
    per process. The debug preset's is configured first where it lacks the file,
    or where the file names a source that is gone."""
    return _load(Path(folder or DEBUG_BUILD).resolve())


@functools.cache
def _load(folder):
    path = folder / FILE_NAME
    own = folder == DEBUG_BUILD.resolve()
    if not path.exists():
        if not own:
            raise ToolchainError(f"{path} is missing: configure {folder} with CMake first")
        configure(f"{folder} has no {FILE_NAME} yet")
    found = read(path)
    gone = [source for source in found.library_sources if not source.exists()]
    if gone and own:
        configure(f"{FILE_NAME} names {gone[0]}, which is gone")
        found = read(path)
        gone = [source for source in found.library_sources if not source.exists()]
    if gone:
        raise ToolchainError(f"{path} names {gone[0]}, which is gone: configure {folder} again")
    return found


def configure(why):
    """Configures the debug preset, once at a time: checks beside this one may
    want it too."""
    print(f"{why}: configuring the debug preset ({' '.join(CONFIGURE)})", file=sys.stderr)
    DEBUG_BUILD.parent.mkdir(parents=True, exist_ok=True)
    with open(DEBUG_BUILD.parent / ".configure-debug.lock", "w", encoding="utf-8") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        ran = run.run(CONFIGURE, cwd=ROOT, time_limit=CONFIGURE_SECONDS, same_addresses=False)
    command = " ".join(CONFIGURE)
    if isinstance(ran.ending, (run.NotStarted, run.TimedOut)):
        raise ToolchainError(f"{command} {run.describe(ran.ending)}")
    if not ran.succeeded:
        raise ToolchainError(f"{command} failed: {first_error(ran.stderr)}")


def first_error(said):
    """CMake's first error, in one line: its place and the sentence after it."""
    lines = [line.strip() for line in said.splitlines() if line.strip()]
    for index, line in enumerate(lines):
        if line.startswith("CMake Error"):
            return " ".join(lines[index : index + 2])
    return lines[-1] if lines else "it said nothing"


def read(path):
    """The Toolchain that the file at path describes."""
    try:
        data = json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError) as error:
        raise ToolchainError(f"{path} cannot be read: {error}") from None
    try:
        return from_data(data, path.parent)
    except (KeyError, TypeError, ValueError) as error:
        raise ToolchainError(f"{path} is not as cmake/Variants.cmake writes it: {error}") from None


def from_data(data, folder):
    """The Toolchain of the file's data. Its lists may hold empty strings, which
    an empty CMake list gives; the compilers' own include folders are left out,
    since naming one with -I would change the order they are searched in."""
    implicit = {Path(item) for item in strings(data["implicit_include_directories"])}

    def folders(items):
        found = []
        for item in map(Path, strings(items)):
            if item not in implicit and item not in found:
                found.append(item)
        return tuple(found)

    def sources(entry):
        base = Path(one(entry["folder"])) if strings(entry["folder"]) else folder
        compiled = (".cpp", ".cc", ".cxx")
        return tuple(base / item for item in strings(entry["sources"]) if item.endswith(compiled))

    library = data["library"]
    warnings = set(strings(library["warning_options"]))
    return Toolchain(
        folder=folder,
        compilers={
            name: Compiler(name, entry["command"], tuple(strings(entry["warnings"])))
            for name, entry in data["compilers"].items()
        },
        standard=standard(library),
        options=tuple(item for item in strings(library["compile_options"]) if item not in warnings),
        definitions=tuple(strings(library["compile_definitions"])),
        library_includes=folders(library["include_directories"]),
        library_sources=sources(library),
        demo_sources=sources(data["demo"]),
        test_helpers=sources(data["test_helpers"]),
        owner_tests=sources(data["owner_tests"]),
        test_includes=folders(data["owner_tests"]["include_directories"]),
        googletest_includes=folders(data["googletest"]["include_directories"]),
        googletest_libraries=tuple(map(Path, strings(data["googletest"]["libraries"]))),
        memcheck=tuple(strings(data["memcheck"])),
        link_options=tuple(strings(data["link_options"])),
    )


def strings(items):
    if not isinstance(items, list) or not all(isinstance(item, str) for item in items):
        raise TypeError(f"{items!r} is not a list of strings")
    return [item for item in items if item]


def one(items):
    found = strings(items)
    if len(found) != 1:
        raise ValueError(f"{items!r} is not one value")
    return found[0]


def standard(library):
    """The newest standard the library asks for: its CXX_STANDARD, or the
    cxx_std_NN features it compiles with."""
    asked = [int(item) for item in strings(library["cxx_standard"])]
    asked += [
        int(feature.removeprefix("cxx_std_"))
        for feature in strings(library["compile_features"])
        if feature.startswith("cxx_std_")
    ]
    if not asked:
        raise ValueError("the library asks for no standard")
    return max(asked, key=lambda year: year - 100 if year >= 98 else year)  # 98 before 11
