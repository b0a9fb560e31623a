"""The gallery's manifest, examples/mistakes/mistakes.toml, loaded once into typed
entries: each mistake's title, rule and what its runs must show; the sections
beyond FredPtr's own code; and each way of assigning whose cost is shown."""

import dataclasses
import functools
from pathlib import Path

from .. import typed_toml

ROOT = Path(__file__).resolve().parents[3]
GALLERY = ROOT / "examples" / "mistakes"
MANIFEST = GALLERY / "mistakes.toml"

# The gallery runs these sections and costs by name: each has code of its own.
BEYOND = ("rule-of-zero", "non-copyable")
COSTS = ("destroy-first", "copy-then-destroy", "copy-and-swap", "standard-owners")


@dataclasses.dataclass(frozen=True)
class Mistake:
    """A patch of FredPtr, NAME.patch, and what its runs must show: whether memcheck
    reports on its program, and the kinds of finding its recording makes."""

    name: str
    title: str
    rule: str
    memcheck_reports: bool
    findings: tuple[str, ...]


@dataclasses.dataclass(frozen=True)
class Beyond:
    name: str
    title: str
    rule: str


@dataclasses.dataclass(frozen=True)
class Cost:
    name: str
    title: str
    guarantee: str


@dataclasses.dataclass(frozen=True)
class Gallery:
    mistakes: tuple[Mistake, ...]
    beyond: dict[str, Beyond]
    costs: tuple[Cost, ...]

    def mistake(self, name):
        return next(entry for entry in self.mistakes if entry.name == name)

    def title(self, name):
        """The heading of the section name: a mistake's, one beyond them, or the costs'."""
        if name == "cost":
            return COST_TITLE
        if name in self.beyond:
            return self.beyond[name].title
        return self.mistake(name).title


COST_TITLE = "The cost of each choice"


def load(path):
    tables = typed_toml.load(path, {"mistake": Mistake, "beyond": Beyond, "cost": Cost})
    for table, known in (("beyond", BEYOND), ("cost", COSTS)):
        names = [entry.name for entry in tables[table]]
        if sorted(names) != sorted(known):
            raise typed_toml.ManifestError(
                f"{path}: the [[{table}]] entries are to be "
                + ", ".join(f'"{name}"' for name in known)
                + ", not "
                + (", ".join(f'"{name}"' for name in names) or "none")
            )
    if not tables["mistake"]:
        raise typed_toml.ManifestError(f"{path}: no [[mistake]]")
    return Gallery(
        mistakes=tuple(map(strip, tables["mistake"])),
        beyond={entry.name: strip(entry) for entry in tables["beyond"]},
        costs=tuple(tables["cost"]),
    )


def strip(entry):
    # A TOML multi-line string begins with a line break of its own.
    return dataclasses.replace(entry, rule=entry.rule.strip())


@functools.cache
def shipped():
    """The gallery's own manifest, read once."""
    return load(MANIFEST)


def patches():
    """The names of the gallery's patches, NAME.patch, sorted."""
    return sorted(path.stem for path in GALLERY.glob("*.patch"))
