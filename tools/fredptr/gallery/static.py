"""What g++, clang++ (with the project's warnings) and clang-tidy (with its
configuration) say of a mistake's sources, and, remembered in the build folder,
what they say of the correct ones, which many mistakes share. Each tool's words
are "FILE:LINE: message" lines, the file's name alone."""

import functools
import re

from ..variants import build, run, toolchain
from .manifest import GALLERY, ROOT
from .remembered import remembered

COMPILERS = ("g++", "clang++")
TOOLS = (*COMPILERS, "clang-tidy")


def tools(build_root):
    """The toolchain CMake wrote for the build that build_root is in."""
    return toolchain.load(build_root.parents[1])


def objects(build_root):
    """The objects the gallery builds with, which the exercises share."""
    return build.shared_scratch(tools(build_root)) / "objects"


def sources(name, build_root, patched=True):
    """The mistake's owner and program, patched or as the project has them, and the
    folder of the headers they include first."""
    own = GALLERY / f"{name}.cpp"
    folder = build_root / name / "src" if patched else ROOT / "src"
    program = own if own.exists() else folder / "main.cpp"
    return [folder / "FredPtr.cpp", program], folder


def said(diagnostics, kinds):
    """The diagnostics of the kinds, as lines, each once."""
    return list(
        dict.fromkeys(
            f"{found.place}: {found.message}" for found in diagnostics if found.kind in kinds
        )
    )


def compiled(compiler, files, includes, build_root):
    """Each diagnostic the compiler, with the project's warnings, gives of the files."""
    builder = build.Builder(tools(build_root), objects(build_root), compiler=compiler)
    diagnostics, output = builder.syntax_check(files, includes=includes)
    if any(found.kind == "error" and found.file is None for found in diagnostics):
        raise RuntimeError(f"{compiler} could not check {', '.join(map(str, files))}:\n{output}")
    return diagnostics


def tidy(files, include, build_root):
    """What clang-tidy, with the project's configuration, says of the files."""
    found = tools(build_root)
    searched = [item for folder in (include, *found.library_includes) for item in ("-I", folder)]
    ran = run.run(
        ["clang-tidy", "--quiet", f"--config-file={ROOT / '.clang-tidy'}", *map(str, files)]
        + ["--", *found.flags, *map(str, searched)],
        same_addresses=False,
    )
    if isinstance(ran.ending, (run.NotStarted, run.TimedOut)):
        raise RuntimeError(f"clang-tidy {run.describe(ran.ending)}")
    return said(build.parse_diagnostics(ran.stdout), ("warning", "error"))


def said_of(files, include, build_root):
    """{tool: what it says of the files} for each compiler and clang-tidy."""
    words = {
        compiler: said(compiled(compiler, files, [include], build_root), ("warning",))
        for compiler in COMPILERS
    }
    words["clang-tidy"] = tidy(files, include, build_root)
    return words


def static_checks(name, build_root):
    """What each tool says of the patched sources and not of the project's own: a
    tool catches a mistake only if it is silent on the correct owner. The
    mistake's program is checked only where the patch changes a header it
    includes: otherwise both say the same of it."""
    files, include = sources(name, build_root)
    correct_files, _ = sources(name, build_root, patched=False)
    if not any(file.endswith(".h") for file in patched_files(name)):
        files, correct_files = files[:1], correct_files[:1]
    patched = [said_of([file], include, build_root) for file in files]
    correct = [said_of_correct(file, build_root) for file in correct_files]
    return {
        tool: [
            line
            for line in dict.fromkeys(line for words in patched for line in words[tool])
            if not any(line in words[tool] for words in correct)
        ]
        for tool in TOOLS
    }


def patched_files(name):
    """The names of the files of src/ that the mistake's patch changes."""
    text = (GALLERY / f"{name}.patch").read_text(encoding="utf-8")
    return re.findall(r"^\+\+\+ b/src/(\S+)$", text, re.M)


def said_of_correct(file, build_root):
    """said_of the file on the correct owner, remembered for every mistake."""
    found = tools(build_root)
    return remembered(
        build_root,
        ["static", file.name, found.flags, tool_versions(build_root)],
        [file, *(ROOT / "src").glob("*.h"), ROOT / ".clang-tidy"],
        lambda: said_of([file], ROOT / "src", build_root),
    )


@functools.cache
def tool_versions(build_root):
    """Each tool's version and flags: a new version may say otherwise."""
    found = tools(build_root)
    versions = {
        name: [build.compiler_version(found.compiler(name).command), found.compilers[name].warnings]
        for name in COMPILERS
    }
    versions["clang-tidy"] = build.compiler_version("clang-tidy")
    return versions
