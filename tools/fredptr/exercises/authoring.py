"""A new exercise checked as the project's tests check the shipped ones, for the
teacher who writes it (`learn.py author NAME`): the section of the gallery it
names is there; as shipped it fails, with a verdict that says where; with its
solution it passes; and emptied, commented out and as each of its wrong answers
it fails. A wrong answer is a folder, exercises/wrong/NAME/WHAT/, of the files
a learner might write, each written over the exercise as shipped. Each problem
is said in a line that names what is wrong and what to change."""

import dataclasses
import shutil
import tempfile
from pathlib import Path

from . import sources
from .manifest import MISTAKES_PAGE, ROOT, gallery_anchors

WRONG_ANSWERS = ROOT / "exercises" / "wrong"


def emptied(text):
    return ""


def commented_out(text):
    return "\n".join(f"// {line}" for line in text.splitlines())


# What no exercise may pass, made from the file the learner edits as shipped:
# where the answer is to delete code, the checks must still ask for what stays.
BROKEN = (("emptied", emptied), ("commented out", commented_out))


def wrong_answers(entry, folder=WRONG_ANSWERS):
    """[(what, {file: text})] for each of the exercise's wrong answers, by the name
    of its folder, in order."""
    answers = folder / entry.name
    if not answers.is_dir():
        return []
    return [
        (answer.name, {file.name: file.read_text(encoding="utf-8") for file in answer.iterdir()})
        for answer in sorted(answers.iterdir())
        if answer.is_dir()
    ]


@dataclasses.dataclass(frozen=True)
class Attempt:
    """Files written over the exercise as shipped ({file: text}), and whether the
    check is to pass them."""

    what: str
    files: dict
    passes: bool


def attempts(entry, shipped, solution, wrong=WRONG_ANSWERS):
    """What the exercise is checked with: shipped and solution, {file: text} of
    the files the learner edits; wrong, the folder of the wrong answers."""
    made = [Attempt("as shipped", {}, False), Attempt("with its solution", solution, True)]
    made += [
        Attempt(what, {entry.edit: broken(shipped[entry.edit])}, False) for what, broken in BROKEN
    ]
    made += [
        Attempt(f"as its wrong answer {what}", files, False)
        for what, files in wrong_answers(entry, wrong)
    ]
    return made


def problem_with(entry, attempt, failure):
    """What is wrong where the check of an attempt gave failure (None: it passed),
    or None where that is what it must give."""
    if attempt.passes:
        if failure is None:
            return None
        place = f" at {failure.place}" if failure.place else ""
        return (
            f"with its solution it does not pass: the {failure.check}{place}: "
            f"{first_line(failure.message)}; the solution is to pass every check"
        )
    shipped = attempt.what == "as shipped"
    if failure is not None:
        if shipped and (failure.place is None or failure.place.line is None):
            return (
                f"as shipped its first failure, in the {failure.check}, names no file and "
                "line: a learner is not told where to look"
            )
        return None
    if shipped:
        return (
            f"as shipped it passes: a learner has nothing to repair; {start_of(entry)} is "
            f"to break what `part` names ({entry.part})"
        )
    asked = (
        "must_print, must_contain, must_keep and must_not_contain are to ask for what a right "
        "answer does"
        if entry.is_program
        else "its unit tests and its program are to catch it"
    )
    return f"{attempt.what} it passes: the checks ask too little of {entry.edit}: {asked}"


def start_of(entry):
    """Where the exercise as shipped comes from, for a teacher to change."""
    files = entry.files()
    start = files.get("name") if entry.is_program else files.get("start")
    return str(start.relative_to(ROOT)) if start else "the project's own owner (`start`)"


def first_line(text):
    return text.strip().splitlines()[0] if text.strip() else text


def review(entry, folder, first_failure, say=print, wrong=WRONG_ANSWERS):
    """The problems of an exercise, each a line; none where it is ready. Each
    attempt is checked in folder/NAME by first_failure(entry, copy, stop_at_first),
    which gives the first Failure or None; say is told of each attempt as it is
    checked; wrong is the folder of the wrong answers."""
    problems = []
    if not entry.taught:
        problems.append('it has no "taught": the line a learner reads after a pass')
    if entry.gallery and entry.gallery not in gallery_anchors():
        page = MISTAKES_PAGE.relative_to(ROOT)
        problems.append(f'"gallery" names {page}#{entry.gallery}, which is no section of it')
    scratch = folder / ".build"
    try:
        solution = {
            file: path.read_text(encoding="utf-8")
            for file, path in sources.solution_files(entry, scratch).items()
        }
        copy = folder / entry.name
        shutil.rmtree(copy, ignore_errors=True)
        copy.mkdir(parents=True)
        sources.make_start(entry, copy)
    except (OSError, RuntimeError) as error:  # a patch that does not apply
        return problems + [f"its files cannot be made: {first_line(str(error))}"]
    shipped = {file: (copy / file).read_text(encoding="utf-8") for file in solution}
    for attempt in attempts(entry, shipped, solution, wrong):
        stray = sorted(set(attempt.files) - set(shipped))
        if stray:
            edited = " or ".join(sorted(shipped))
            problems.append(f"{attempt.what} has {stray[0]}, where a learner edits {edited}")
            continue
        for file, text in {**shipped, **attempt.files}.items():
            (copy / file).write_text(text, encoding="utf-8")
        # Where a wrong answer fails does not matter, but as shipped the learner
        # is to be told where.
        try:
            failure = first_failure(
                entry, copy, attempt.what != "as shipped" and not attempt.passes
            )
        except RuntimeError as error:  # the solution, which every check compares with
            return problems + [f"{attempt.what} it cannot be checked: {first_line(str(error))}"]
        found = problem_with(entry, attempt, failure)
        verdict = "passes" if failure is None else "fails"
        say(f"  {attempt.what}: {verdict}, {'which it must not' if found else 'as it must'}")
        if found:
            problems.append(found)
    return problems


def author(entry, objects, first_failure, say=print):
    """Reviews entry in a folder of its own, sharing the compiled objects objects
    holds: True where it is ready."""
    with tempfile.TemporaryDirectory(prefix=f"author-{entry.name}-") as made:
        folder = Path(made)
        objects.mkdir(parents=True, exist_ok=True)
        (folder / ".build").mkdir()
        (folder / ".build" / "objects").symlink_to(objects.resolve())
        say(f"{entry.name}: checking the exercise as the project's tests do")
        problems = review(entry, folder, first_failure, say)
    for found in problems:
        say(f"{entry.name}: {found}")
    if not problems:
        say(f"{entry.name}: ready: it fails as it must, and passes with its solution.")
    return not problems
