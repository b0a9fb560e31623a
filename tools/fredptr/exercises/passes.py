"""What a pass was earned with, and whether it still holds: a pass is kept as the
digests of three things, the learner's files, what the exercise is checked with
(its entry, its tests, its solution, the program it runs, the library those are
built on) and the checker's own code. It holds while all three are as they were;
one earned from the same files with an earlier checker is said to be so until
it is checked again; any other change and it is a pass of something else."""

import dataclasses
import enum
import hashlib
import json

from . import sources
from .manifest import ROOT

PACKAGE = ROOT / "tools" / "fredptr"
# The rooms of the package that a check runs: the gallery's is not one.
CHECKER_ROOMS = ("exercises", "variants", "recording")
TESTS = ROOT / "testing"


class Standing(enum.Enum):
    NONE = "not passed"
    PASSED = "done"
    EARLIER_CHECKER = "passed with an earlier checker"
    CHANGED = "changed since it passed"


@dataclasses.dataclass(frozen=True)
class Key:
    files: str
    exercise: str | None
    checker: str | None

    def data(self):
        return dataclasses.asdict(self)


def digest(paths, *texts):
    """One digest of the files (each by its path from the root, then its bytes;
    a missing one by its path alone) and the texts."""
    made = hashlib.sha256()
    for path in paths:
        named = path.relative_to(ROOT) if path.is_relative_to(ROOT) else path
        made.update(str(named).encode() + b"\0")
        if path.is_file():
            made.update(path.read_bytes())
        made.update(b"\0")
    for text in texts:
        made.update(text.encode() + b"\0")
    return made.hexdigest()


def checked_with(entry):
    """The files, but the learner's, that an exercise's verdict depends on."""
    files = [*sorted(sources.SOURCE.glob("*.cpp")), *sorted(sources.SOURCE.glob("*.h"))]
    if entry.is_program:
        return files + [entry.answer]
    files += sorted(path for path in TESTS.iterdir() if path.suffix in (".cpp", ".h"))
    files += [path for path in (entry.extra_tests_file, entry.answer) if path is not None]
    files.append(sources.own_program(entry))
    if sources.prints_the_transcript(entry):
        files.append(sources.GOLDEN)
    return files


def exercise_digest(entry):
    described = json.dumps(dataclasses.asdict(entry), sort_keys=True, default=str)
    return digest(checked_with(entry), type(entry).__name__, described)


def checker_files():
    code = list(PACKAGE.glob("*.py"))
    for room in CHECKER_ROOMS:
        code += (PACKAGE / room).glob("**/*.py")
    return sorted(code)


def checker_digest():
    return digest(checker_files())


def key_of(entry, files_digest):
    """The key a pass of these files (their digest) would be kept by now."""
    return Key(files_digest, exercise_digest(entry), checker_digest())


def kept(data):
    """The Key a pass was kept as: {"files", "exercise", "checker"}, or, as an
    earlier runner kept it, the digest of the learner's files alone."""
    if isinstance(data, str):
        return Key(data, None, None)
    if not isinstance(data, dict) or not isinstance(data.get("files"), str):
        return None
    return Key(data["files"], data.get("exercise"), data.get("checker"))


def standing(data, now):
    """What a pass kept as data (None if there is none) is worth beside the Key
    now: an earlier runner, which kept the files alone, was an earlier checker."""
    earned = kept(data) if data is not None else None
    if earned is None:
        return Standing.NONE
    if earned == now:
        return Standing.PASSED
    same_exercise = earned.exercise in (None, now.exercise)
    if earned.files == now.files and same_exercise:
        return Standing.EARLIER_CHECKER
    return Standing.CHANGED
