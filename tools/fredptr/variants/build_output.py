"""The shapes the gallery and the exercises read before build.py, identifiers.py
and toolchain.py took their jobs over, kept for them until they use those."""

import re

from . import toolchain
from .build import parse_diagnostics, patched_sources
from .identifiers import from_freed_memory, made_identifiers

__all__ = [
    "diagnostics",
    "from_freed_memory",
    "made_identifiers",
    "patched_sources",
    "warning_flags",
]


def warning_flags():
    """{"g++": flags, "clang++": flags}: the project's warnings for each compiler,
    as CMake wrote them for the debug preset's build."""
    return {name: list(found.warnings) for name, found in toolchain.load().compilers.items()}


def diagnostics(output, kinds):
    """Each (file:line, message) a compiler or clang-tidy printed of the kinds (a
    regular expression: "warning", "warning|error"), once."""
    found = []
    for diagnostic in parse_diagnostics(output):
        said = (diagnostic.place, diagnostic.message)
        if (
            diagnostic.line is not None
            and re.fullmatch(kinds, diagnostic.kind)
            and said not in found
        ):
            found.append(said)
    return found
