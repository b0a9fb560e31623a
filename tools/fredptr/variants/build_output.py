"""What the tools that build and run FredPtr's variants (the gallery of mistakes,
the exercises) share: a copy of the project's sources with a patch applied; the
project's warning flags, as CMake wrote them for the build; what a compiler
or clang-tidy said; and the identifiers a run's Freds were made with."""

import re
import shutil
import subprocess
from pathlib import Path

from . import toolchain

ROOT = Path(__file__).resolve().parents[3]


def patched_sources(patch, folder, files):
    """folder, holding the files of src/ with patch (a diff of src/, or None)
    applied."""
    folder.mkdir(parents=True, exist_ok=True)
    for file in files:
        shutil.copy(ROOT / "src" / file, folder / file)
    if patch:
        # From the repository's root: git apply skips paths outside the folder it runs in.
        subprocess.run(
            ["git", "apply", "--unsafe-paths", f"--directory={folder}", "-p2", str(patch)],
            cwd=ROOT,
            check=True,
            capture_output=True,
        )
    return folder


def warning_flags():
    """{"g++": flags, "clang++": flags}: the project's warnings for each compiler,
    as CMake wrote them for the debug preset's build."""
    return {name: list(found.warnings) for name, found in toolchain.load().compilers.items()}


def diagnostics(output, kinds):
    """Each (file:line, message) a compiler or clang-tidy printed of the kinds (a
    regular expression: "warning", "warning|error"), once, with the file's name
    alone."""
    found = []
    for line in output.splitlines():
        match = re.match(rf"(.+?):(\d+):\d+: (?:{kinds}): (.*)$", line)
        if match:
            said = (
                f"{Path(match[1]).name}:{match[2]}",
                match[3].replace(",-warnings-as-errors", ""),
            )
            if said not in found:
                found.append(said)
    return found


def made_identifiers(lines):
    """The identifiers the run's Freds were made with, from its constructor lines."""
    return {
        int(line.rsplit("=", 1)[1])
        for line in lines
        if line.startswith(("Fred::ctor ID=", "Fred::copy ctor ID="))
    }


def from_freed_memory(lines):
    """The lines with each identifier no Fred was made with, which a destroyed
    Fred's memory gave, said so."""
    made = made_identifiers(lines)
    return [
        re.sub(
            r"ID=(-?\d+)",
            lambda found: found[0] if int(found[1]) in made else "ID=(read from freed memory)",
            line,
        )
        for line in lines
    ]
