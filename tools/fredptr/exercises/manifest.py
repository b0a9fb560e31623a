"""The exercises as exercises/exercises.toml lists them, read once into typed
entries. A key the schema does not know, a key missing, a value of the wrong type
or a file that is not there is refused with the file, the entry and the key
named: a misspelt rule would otherwise be a rule that never runs."""

import dataclasses
import functools
import re
from pathlib import Path

from .. import typed_toml
from ..typed_toml import ManifestError

ROOT = Path(__file__).resolve().parents[3]
MANIFEST = ROOT / "exercises" / "exercises.toml"
GALLERY = ROOT / "examples" / "mistakes"
MISTAKES_PAGE = ROOT / "docs" / "mistakes.md"

__all__ = ["ManifestError", "UnknownExercise", "exercise", "exercises", "load"]


class UnknownExercise(LookupError):
    """No exercise of that name."""


@dataclasses.dataclass(frozen=True)
class Exercise:
    """What every exercise has: the file the learner edits, the part of it to
    change, what must stay, a hint; and what it teaches (a line, said after a
    pass) and the anchor of the section of docs/mistakes.md that shows it, each
    "" for none."""

    name: str
    edit: str
    part: str
    keep: str
    hint: str
    taught: str = dataclasses.field(default="", kw_only=True)
    gallery: str = dataclasses.field(default="", kw_only=True)

    @property
    def is_program(self):
        """Whether it is a program of the learner's, on the correct owner."""
        return isinstance(self, ProgramExercise)

    @property
    def edited_files(self):
        return ("program.cpp",) if self.is_program else ("FredPtr.cpp", "FredPtr.h")


@dataclasses.dataclass(frozen=True)
class OwnerExercise(Exercise):
    """A FredPtr to repair, made from a patch of the project's own.

    start: the gallery mistake whose patch makes it (the exercise's own name if
    not given, "" for the project's owner); solution: a patch of src/, from the
    project's root, that answers it ("" for the project's owner); program: the
    program it runs ("" for the mistake's own or the demo); the unit tests: the
    contract's (but changed_tests) unless not contract_tests, and extra_tests, in
    exercises/tests/."""

    kind: str = "owner"
    start: str = None
    solution: str = ""
    program: str = ""
    contract_tests: bool = True
    extra_tests: str = ""
    changed_tests: tuple[str, ...] = ()

    def __post_init__(self):
        if self.start is None:
            object.__setattr__(self, "start", self.name)

    @property
    def start_patch(self):
        return gallery_patch(self.start) if self.start else None

    @property
    def answer(self):
        """The solution's patch, or None for the project's own owner."""
        return ROOT / self.solution if self.solution else None

    @property
    def program_file(self):
        return ROOT / self.program if self.program else None

    @property
    def extra_tests_file(self):
        return ROOT / "exercises" / "tests" / self.extra_tests if self.extra_tests else None

    def files(self):
        """{key: the file it names} for each key that names one."""
        named = {
            "start": self.start_patch,
            "solution": self.answer,
            "program": self.program_file,
            "extra_tests": self.extra_tests_file,
        }
        return {key: file for key, file in named.items() if file is not None}


@dataclasses.dataclass(frozen=True)
class ProgramExercise(Exercise):
    """A program to repair on the correct owner, exercises/programs/NAME.cpp,
    answered by exercises/solutions/NAME.cpp and checked by properties: it prints
    must_print in order (and a Fred does what each of those lines that a Fred
    prints says, as the recorder sees it), its source keeps must_contain and the
    functions of must_keep as shipped, token for token, and matches none of
    must_not_contain (the source rules' text rules, on its preprocessed tokens),
    each Fred of copies is a copy of the
    Fred given, and each Fred of serviced is serviced through an owner: the
    FredPtr that first held the Fred given (itself, for any owner of its own)."""

    kind: str
    must_print: tuple[str, ...] = ()
    must_contain: tuple[str, ...] = ()
    must_not_contain: tuple[str, ...] = ()
    must_keep: tuple[str, ...] = ()
    copies: dict[str, int] = dataclasses.field(default_factory=dict)
    serviced: dict[str, int] = dataclasses.field(default_factory=dict)

    @property
    def shipped(self):
        return ROOT / "exercises" / "programs" / f"{self.name}.cpp"

    @property
    def answer(self):
        return ROOT / "exercises" / "solutions" / f"{self.name}.cpp"

    @property
    def copied(self):
        """[(Fred, the Fred it must be a copy of)], by number."""
        return sorted((int(fred), source) for fred, source in self.copies.items())

    @property
    def services(self):
        """[(Fred, the Fred whose first owner must hold it when it is serviced)]."""
        return sorted((int(fred), first) for fred, first in self.serviced.items())

    def files(self):
        return {"name": self.shipped, "solution": self.answer}


def gallery_anchors(page=MISTAKES_PAGE):
    """The anchors of the page's headings, as GitHub gives them."""
    # The rule the gallery links its own table by; its renderer is loaded for it alone.
    from ..gallery.render import anchor

    text = page.read_text(encoding="utf-8") if page.is_file() else ""
    return {anchor(heading) for heading in re.findall(r"^#+ (.+?)\s*$", text, flags=re.M)}


def gallery_patch(name):
    """The gallery's patch of that name: a .patch, or the .diff of a change that the
    gallery builds on its own."""
    return next(GALLERY.glob(f"{name}.patch"), GALLERY / f"{name}.diff")


def kind_of(values):
    return ProgramExercise if values.get("kind") == "program" else OwnerExercise


# What a key may hold beyond its type, for each kind of exercise.
CHOICES = {
    OwnerExercise: {"kind": ("owner", "program"), "edit": ("FredPtr.cpp", "FredPtr.h")},
    ProgramExercise: {"edit": ("program.cpp",)},
}


def checked(entry, file):
    """entry, or the ManifestError of a value it may not hold or a file it names
    that is not there."""
    where = f'{file}: [[exercise]] "{entry.name}"'
    for key, allowed in CHOICES[type(entry)].items():
        if getattr(entry, key) not in allowed:
            words = " or ".join(f'"{choice}"' for choice in allowed)
            raise ManifestError(f'{where}: "{key}" is to be {words}, not "{getattr(entry, key)}"')
    for key, path in entry.files().items():
        if not path.is_file():
            raise ManifestError(
                f'{where}: "{key}" names {path.relative_to(ROOT)}, which is missing'
            )
    for key in ("copies", "serviced") if entry.is_program else ():
        if any(not fred.isdigit() for fred in getattr(entry, key)):
            raise ManifestError(f'{where}: "{key}" is to name each Fred by its number')
    return entry


def load_file(file):
    """The exercises of a manifest, in order."""
    entries = typed_toml.load(file, {"exercise": kind_of})["exercise"]
    if not entries:
        raise ManifestError(f"{file}: no [[exercise]]")
    return tuple(checked(entry, file) for entry in entries)


@functools.cache
def load():
    """The shipped manifest's exercises, read once."""
    return load_file(MANIFEST)


def exercises():
    return load()


def exercise(name):
    found = next((entry for entry in load() if entry.name == name), None)
    if found is None:
        raise UnknownExercise(name)
    return found
