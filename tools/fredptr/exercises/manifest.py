"""The exercises as exercises/exercises.toml lists them, read once into typed
entries. A key the schema does not know, a key missing, a value of the wrong type
or a file that is not there is refused with the file, the entry and the key
named: a misspelt rule would otherwise be a rule that never runs."""

import dataclasses
import functools
import tomllib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
MANIFEST = ROOT / "exercises" / "exercises.toml"
GALLERY = ROOT / "examples" / "mistakes"


class ManifestError(Exception):
    """The manifest says something the runner cannot take."""


class UnknownExercise(LookupError):
    """No exercise of that name."""


@dataclasses.dataclass(frozen=True)
class Exercise:
    """What every exercise has: the file the learner edits, the part of it to
    change, what must stay, and a hint."""

    name: str
    edit: str
    part: str
    keep: str
    hint: str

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

    start: the gallery mistake whose patch makes it ("" for the project's owner);
    solution: a patch of src/ that answers it, or None for the project's owner;
    program: the program it runs, or None for the mistake's own or the demo;
    the unit tests: the contract's (but changed_tests) unless not contract_tests,
    and extra_tests."""

    start: str
    solution: Path | None = None
    program: Path | None = None
    contract_tests: bool = True
    extra_tests: Path | None = None
    changed_tests: tuple[str, ...] = ()

    @property
    def start_patch(self):
        return gallery_patch(self.start) if self.start else None


@dataclasses.dataclass(frozen=True)
class ProgramExercise(Exercise):
    """A program to repair on the correct owner, checked by properties: it prints
    must_print in order, its source keeps must_contain and matches none of
    must_not_contain (regular expressions), and each Fred of copies is a copy of
    the Fred given."""

    must_print: tuple[str, ...] = ()
    must_contain: tuple[str, ...] = ()
    must_not_contain: tuple[str, ...] = ()
    copies: tuple[tuple[int, int], ...] = ()

    @property
    def program(self):
        return ROOT / "exercises" / "programs" / f"{self.name}.cpp"

    @property
    def solution(self):
        return ROOT / "exercises" / "solutions" / f"{self.name}.cpp"


def gallery_patch(name):
    """The gallery's patch of that name: a .patch, or the .diff of a change that the
    gallery builds on its own."""
    return next(GALLERY.glob(f"{name}.patch"), GALLERY / f"{name}.diff")


# Each key: (required, how its value is read). A reader takes the value and
# returns it typed, or raises ValueError saying what it wants.
def text(value):
    if not isinstance(value, str):
        raise ValueError("a string")
    return value


def texts(value):
    if not isinstance(value, list) or not all(isinstance(item, str) for item in value):
        raise ValueError("a list of strings")
    return tuple(value)


def flag(value):
    if not isinstance(value, bool):
        raise ValueError("true or false")
    return value


def project_file(value):
    path = ROOT / text(value)
    if not path.is_file():
        raise ValueError(f"a file of the project: there is no {value}")
    return path


def extra_test_file(value):
    path = ROOT / "exercises" / "tests" / text(value)
    if not path.is_file():
        raise ValueError(f"a file in exercises/tests: there is no {value}")
    return path


def copy_pairs(value):
    if not isinstance(value, dict):
        raise ValueError("a table of Fred = the Fred it copies")
    try:
        return tuple(sorted((int(fred), int(source)) for fred, source in value.items()))
    except (TypeError, ValueError):
        raise ValueError("a table of Fred = the Fred it copies, each a number") from None


def one_of(*choices):
    def read(value):
        if value not in choices:
            raise ValueError(" or ".join(f'"{choice}"' for choice in choices))
        return value

    return read


COMMON = {
    "name": (True, text),
    "edit": (True, text),
    "part": (True, text),
    "keep": (True, text),
    "hint": (True, text),
}
SCHEMAS = {
    OwnerExercise: {
        **COMMON,
        "edit": (True, one_of("FredPtr.cpp", "FredPtr.h")),
        "kind": (False, one_of("owner")),
        "start": (False, text),
        "solution": (False, project_file),
        "program": (False, project_file),
        "contract_tests": (False, flag),
        "extra_tests": (False, extra_test_file),
        "changed_tests": (False, texts),
    },
    ProgramExercise: {
        **COMMON,
        "edit": (True, one_of("program.cpp")),
        "kind": (True, one_of("program")),
        "must_print": (False, texts),
        "must_contain": (False, texts),
        "must_not_contain": (False, texts),
        "copies": (False, copy_pairs),
    },
}


KINDS = {"owner": OwnerExercise, "program": ProgramExercise}


def entry_of(table, where):
    """The typed entry of one [[exercise]] table; where names it in an error."""
    try:
        kind = KINDS[one_of(*KINDS)(table.get("kind", "owner"))]
    except ValueError as wanted:
        raise ManifestError(f"{where}: `kind` must be {wanted}") from None
    schema = SCHEMAS[kind]
    for key in table:
        if key not in schema:
            raise ManifestError(f"{where}: unknown key `{key}`")
    fields = {}
    for key, (required, read) in schema.items():
        if key not in table:
            if required:
                raise ManifestError(f"{where}: missing key `{key}`")
            continue
        try:
            fields[key] = read(table[key])
        except ValueError as wanted:
            raise ManifestError(f"{where}: `{key}` must be {wanted}") from None
    fields.pop("kind", None)
    if kind is OwnerExercise:
        fields.setdefault("start", fields["name"])
        if fields["start"] and not gallery_patch(fields["start"]).is_file():
            raise ManifestError(f"{where}: `start`: the gallery has no patch {fields['start']}")
    return kind(**fields)


def parse(data, file):
    """The exercises of a manifest read as TOML, in order."""
    unknown = sorted(set(data) - {"exercise"})
    if unknown:
        raise ManifestError(f"{file}: unknown key `{unknown[0]}`")
    tables = data.get("exercise")
    if not isinstance(tables, list) or not tables:
        raise ManifestError(f"{file}: no [[exercise]] entries")
    entries = []
    for number, table in enumerate(tables, 1):
        named = table.get("name")
        where = f"{file}: exercise {named if isinstance(named, str) else f'#{number}'}"
        entries.append(entry_of(table, where))
    names = [entry.name for entry in entries]
    twice = next((name for name in names if names.count(name) > 1), None)
    if twice:
        raise ManifestError(f"{file}: exercise {twice}: `name` is given to two exercises")
    return tuple(entries)


@functools.cache
def load(file=MANIFEST):
    """The manifest's exercises, read once."""
    with open(file, "rb") as manifest:
        try:
            data = tomllib.load(manifest)
        except tomllib.TOMLDecodeError as error:
            raise ManifestError(f"{file}: {error}") from None
    return parse(data, Path(file).relative_to(ROOT) if Path(file).is_relative_to(ROOT) else file)


def exercises():
    return load()


def exercise(name):
    found = next((entry for entry in load() if entry.name == name), None)
    if found is None:
        raise UnknownExercise(name)
    return found
