"""What a check found, as values, and the one place that orders them and says
them: each check gives a Result, a failing one a Failure (the check, the file
and line, the Fred, the message, and where the learner's run first differs from
the solution's), and the learner reads what the functions here make of them."""

import dataclasses
import errno
from pathlib import Path

# The order the checks run and count in. The source's rules come first after the
# build: a macro that reaches into the tests makes what they say worth nothing. A
# program of the learner's is checked by properties, so what the recorder finds,
# the sharper word, comes before what it printed; memcheck, the slowest and the
# vaguest, comes last.
OWNER_CHECKS = ("build", "source", "unit tests", "program", "recorder", "memcheck")
PROGRAM_CHECKS = ("build", "source", "recorder", "program", "memcheck")


def check_order(is_program):
    return PROGRAM_CHECKS if is_program else OWNER_CHECKS


class CannotCheck(Exception):
    """The check could not run, through no fault of the learner's files: its text
    says, in one line, what happened and what to do."""


def could_not_run(error, what="the check"):
    """The line that says a check (or what) could not run (error: a CannotCheck, or
    what the system refused, an OSError), and what to do."""
    if not isinstance(error, OSError):
        return f"learn.py: {what} could not run: {error}"
    named = error.filename and error.errno not in (errno.ENOSPC, errno.EDQUOT)  # of no help
    refused = f"{error.filename}: {error.strerror}" if named else error.strerror or str(error)
    writable = "make it yours to write again (chmod -R u+w), or name another folder with --folder"
    advice = {
        errno.ENOSPC: "free some space on the disk, and check again",
        errno.EDQUOT: "free some of your disk quota, and check again",
        errno.EROFS: "name a folder on a writable disk with --folder",
        errno.EACCES: writable,
        errno.EPERM: writable,
        errno.ENOENT: "it was removed meanwhile: try again",
    }
    return f"learn.py: {what} could not run: {refused}: {advice.get(error.errno, 'try again')}"


@dataclasses.dataclass(frozen=True)
class Place:
    """A file, and a line of it where one is known."""

    file: str
    line: int | None = None

    def __str__(self):
        return self.file if self.line is None else f"{self.file}:{self.line}"


@dataclasses.dataclass(frozen=True)
class Divergence:
    """The first row where the learner's run and the solution's differ on the page
    of the two: the step of each run there (0-based), None for a run that has no
    step in that row."""

    page: str
    row: int
    yours: int | None
    solution: int | None

    @property
    def link(self):
        # The learner's own step where there is one; the row where only the
        # solution did something there.
        if self.yours is not None:
            return f"{self.page}#step={self.yours + 1}"
        return f"{self.page}#row={self.row + 1}"


@dataclasses.dataclass(frozen=True)
class Failure:
    """crashed: all that is known is how a run ended, which memcheck may explain;
    stopped: the program's run was stopped at its time limit, and runs of it that
    are still under way would be too."""

    check: str
    message: str
    place: Place | None = None
    fred: int | None = None
    divergence: Divergence | None = None
    crashed: bool = False
    stopped: bool = False


@dataclasses.dataclass(frozen=True)
class Result:
    """A check's result: said, what the learner reads of it beside the check's
    name; failure, None if it passed."""

    check: str
    said: str
    failure: Failure | None = None


def first_failure(failures, is_program):
    """The failure the learner is told of: that of the earliest check to fail; where
    that run only crashed, with what memcheck found in the program and where."""
    order = check_order(is_program)
    found = [failure for failure in failures if failure is not None]
    first = min(found, key=lambda failure: order.index(failure.check), default=None)
    why = next((failure for failure in found if failure.check == "memcheck"), None)
    if first is None or not first.crashed or why is None or why.crashed:
        return first
    return dataclasses.replace(
        first,
        message=f"{first.message}; memcheck, on the program: {why.message}",
        place=why.place or first.place,
    )


def result_line(result, copy=None):
    """A check's result in a line; a failure in the learner's files in copy says
    where, as compilers name it, unless its words already do."""
    if result.failure is None:
        return f"  {result.check}: {result.said}"
    at = learners_place(result.failure.place, copy)
    if at is not None and str(result.failure.place) not in result.said:
        return f"  {result.check}: FAILED: {result.said} (at {at})"
    return f"  {result.check}: FAILED: {result.said}"


def skipped_line():
    return "  the checks after it: skipped, since an earlier check failed"


def from_here(path):
    """path from the folder learn.py runs in where it is under it (learn/NAME/FILE
    from the project's root), whole otherwise."""
    path = Path(path).resolve()
    try:
        return str(path.relative_to(Path.cwd().resolve()))
    except (ValueError, OSError):  # elsewhere, or the folder run in is gone
        return str(path)


def learners_place(place, copy):
    """The place as a compiler names it, FILE:LINE, where it is in one of the
    learner's files in copy, so that an editor or a terminal opens it there; None
    for a place elsewhere."""
    if place is None or copy is None or not (Path(copy) / place.file).is_file():
        return None
    file = from_here(Path(copy) / place.file)
    return file if place.line is None else f"{file}:{place.line}"


def warning_line(place, message, copy=None):
    at = learners_place(place, copy)
    if at is not None:
        return f"{at}: hint, from g++: {message}"
    return f"  hint, from g++: {place}: {message}"


def failure_lines(name, failure, copy=None):
    """What the learner reads of the first failure of an exercise's check; copy, the
    folder of the learner's files, where a place in them is named as compilers
    name it, at the start of its line."""
    lines = [f"{name}: not yet. The first failure, in the {failure.check}:"]
    at = learners_place(failure.place, copy)
    if at is not None:
        lines.append(f"{at}: what went wrong: {failure.message}")
    elif failure.place is not None:
        lines.append(f"  where: {failure.place}")
    if failure.fred is not None:
        lines.append(f"  the Fred: {failure.fred}")
    if at is None:
        lines.append(f"  what went wrong: {failure.message}")
    if failure.divergence is not None:
        lines.append(
            f"  where your run first differs from the solution's: {failure.divergence.link}"
        )
    lines.append(f"  stuck? `learn.py hint {name}`")
    return lines


def passed_lines(name, every_exercise_passes, taught="", gallery_link=None):
    """What the learner reads of a pass: taught, what the exercise teaches, and
    gallery_link, docs/mistakes.md#ANCHOR, where the gallery shows it."""
    lines = [f"{name}: passed. `learn.py solution {name}` shows the project's own answer."]
    if taught:
        shown = f"; the gallery shows it in {gallery_link}" if gallery_link else ""
        lines.append(f"  what it taught: {taught}{shown}.")
    if every_exercise_passes:
        lines.append("Every exercise passes. Read docs/mistakes.md next: it shows each of these")
        lines.append("mistakes beside the correct FredPtr, and what each tool says of it.")
    return lines
