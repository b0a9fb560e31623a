"""What g++, clang++ (with the project's warnings) and clang-tidy (with its
configuration) say of a mistake's sources, and, remembered in the build folder,
what they say of the correct ones, which many mistakes share."""

import functools
import re
import subprocess

from ..variants.build_output import diagnostics, warning_flags
from .manifest import GALLERY, ROOT
from .remembered import remembered

TIMEOUT = 120
COMPILERS = ("g++", "clang++")


def sources(name, build_root, patched=True):
    """The mistake's owner and program, patched or as the project has them, and the
    folder of the headers they include first."""
    own = GALLERY / f"{name}.cpp"
    folder = build_root / name / "src" if patched else ROOT / "src"
    program = own if own.exists() else folder / "main.cpp"
    return [folder / "FredPtr.cpp", program], folder


def messages(output, kinds):
    """What a compiler or clang-tidy said, as "file:line: message" lines."""
    return [f"{place}: {message}" for place, message in diagnostics(output, kinds)]


def compiled(compiler, flags, files, include, *extra):
    command = [compiler, "-std=c++17", *flags, "-I", str(include), "-I", str(ROOT / "src")]
    return subprocess.run(
        [*command, *extra, *map(str, files)],
        capture_output=True,
        text=True,
        timeout=TIMEOUT,
        check=False,
    )


def warnings(compiler, files, include):
    """What the compiler, with the project's warning flags, warns of the files."""
    flags = warning_flags()[compiler]
    return messages(compiled(compiler, flags, files, include, "-fsyntax-only").stderr, "warning")


def tidy(files, include):
    """What clang-tidy, with the project's configuration, says of the files."""
    ran = subprocess.run(
        ["clang-tidy", "--quiet", f"--config-file={ROOT / '.clang-tidy'}", *map(str, files)]
        + ["--", "-std=c++17", "-I", str(include), "-I", str(ROOT / "src")],
        capture_output=True,
        text=True,
        timeout=TIMEOUT,
        check=False,
    )
    return messages(ran.stdout, "warning|error")


def said_of(files, include):
    """{tool: what it says of the files} for each compiler and clang-tidy."""
    said = {compiler: warnings(compiler, files, include) for compiler in COMPILERS}
    said["clang-tidy"] = tidy(files, include)
    return said


def static_checks(name, build_root):
    """What each tool says of the patched sources and not of the project's own: a
    tool catches a mistake only if it is silent on the correct owner. The
    mistake's program is checked only where the patch changes a header it
    includes: otherwise both say the same of it."""
    files, include = sources(name, build_root)
    correct_files, _ = sources(name, build_root, patched=False)
    if not any(file.endswith(".h") for file in patched_files(name)):
        files, correct_files = files[:1], correct_files[:1]
    patched = [said_of([file], include) for file in files]
    correct = [said_of_correct(file, build_root) for file in correct_files]
    return {
        tool: [
            line
            for line in dict.fromkeys(line for said in patched for line in said[tool])
            if not any(line in said[tool] for said in correct)
        ]
        for tool in (*COMPILERS, "clang-tidy")
    }


def patched_files(name):
    """The names of the files of src/ that the mistake's patch changes."""
    text = (GALLERY / f"{name}.patch").read_text(encoding="utf-8")
    return re.findall(r"^\+\+\+ b/src/(\S+)$", text, re.M)


def said_of_correct(file, build_root):
    """said_of the file on the correct owner, remembered for every mistake."""
    headers = sorted((ROOT / "src").glob("*.h"))
    return remembered(
        build_root,
        ["static", file.name, tool_versions(), warning_flags()],
        [file, *headers, ROOT / ".clang-tidy"],
        lambda: said_of([file], ROOT / "src"),
    )


@functools.cache
def tool_versions():
    """The tools' own versions, part of every remembered result's name."""
    return [
        subprocess.run([tool, "--version"], capture_output=True, text=True, check=False).stdout
        for tool in (*COMPILERS, "clang-tidy")
    ]
