"""What g++, clang++ (with the project's warnings) and clang-tidy (with its
configuration) say of a mistake's sources, and, remembered in the build folder,
what they say of the correct ones, which many mistakes share."""

import functools
import hashlib
import json
import os
import subprocess
from pathlib import Path

from ..variants.build_output import diagnostics, warning_flags
from .manifest import GALLERY, ROOT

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
    tool catches a mistake only if it is silent on the correct owner."""
    patched = said_of(*sources(name, build_root))
    files, include = sources(name, build_root, patched=False)
    correct = remembered(
        build_root, ["static", *map(str, files)], files, lambda: said_of(files, include)
    )
    return {tool: [line for line in patched[tool] if line not in correct[tool]] for tool in patched}


@functools.cache
def tool_versions():
    """The tools' own versions, part of every remembered result's name."""
    return [
        subprocess.run([tool, "--version"], capture_output=True, text=True, check=False).stdout
        for tool in (*COMPILERS, "clang-tidy")
    ]


def remembered(build_root, what, files, compute):
    """compute()'s result, kept in build_root under a name made of what and of the
    contents of the files' folders: what the tools say of the correct sources is
    worked out once for every mistake, and again only when those sources, the
    tools, the flags or the code that runs them change."""
    key = hashlib.sha256(json.dumps([what, tool_versions(), warning_flags()]).encode())
    for room in ("gallery", "variants"):
        for runner in sorted((Path(__file__).parents[1] / room).glob("*.py")):
            key.update(runner.read_bytes())
    for folder in sorted({Path(file).parent for file in files} | {ROOT / "src"}):
        for source in sorted([*folder.glob("*.h"), *folder.glob("*.cpp")]):
            key.update(source.name.encode() + b"\0" + source.read_bytes())
    key.update((ROOT / ".clang-tidy").read_bytes())
    kept = build_root / "remembered" / f"{key.hexdigest()[:24]}.json"
    if kept.exists():
        return json.loads(kept.read_text(encoding="utf-8"))
    result = compute()
    kept.parent.mkdir(parents=True, exist_ok=True)
    part = kept.with_name(f"{kept.name}.{os.getpid()}")
    part.write_text(json.dumps(result), encoding="utf-8")
    os.replace(part, kept)  # whole, for the tests that run beside this one
    return result
