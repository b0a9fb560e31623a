"""Exercises to fix, one at a time, checked by the project's own tests and the
recorder, in learn/ at the project's root: first FredPtrs that the gallery of
mistakes broke, to repair; then programs of a learner's on the correct FredPtr,
checked by properties (no findings, every Fred destroyed once, what the
exercise asks the program to print).

    learn.py [watch [NAME]] [--poll]  check the current exercise (or make NAME
                                      current), and again on every save
    learn.py list                     each exercise: done, current or to do
                                      (or passed with an earlier checker,
                                      or changed since it passed)
    learn.py check [NAME]             check it: exit 0 if it passes
    learn.py hint [NAME]              a hint
    learn.py start NAME               make NAME the current exercise
    learn.py reset NAME|--all         give back the exercise as shipped (asks
                                      first; --yes does not); after --all the
                                      first exercise is the current one
    learn.py solution [NAME]          the solution, once the exercise passes
    learn.py author NAME              for a teacher: check a new exercise as the
                                      project's tests do (docs/exercises.md)

watch, check, hint and solution without NAME take the current exercise; the
options may come before or after the command and its name.

A check builds the learner's file with the project's warning flags (shown, never
fatal), then runs, in order, and shows every result: the source's rules (on its
preprocessed text: no macro with a name that the tests, GoogleTest or the
standard headers use, nothing added to std or specialised there, and what the
exercise asks the code to keep or be without, never in a comment), FredPtr's
unit tests, the program against what it must print, the recorder (no findings
allowed) and, if installed, memcheck. The first failure names the file and line, the Fred, what
went wrong, and the step of the recorded page where the learner's run first
differs from the solution's. Each run of the program has a time limit (10 s,
memcheck's 60 s) and runs in a folder of its own, where Linux allows out of the
project's reach.

Exit status: 0 passes, 1 does not, 2 usage error, 3 the check could not run,
130 on Ctrl-C (143 on SIGTERM).
"""

import argparse
import difflib
import os
import signal
import sys

from ..variants import run, toolchain
from . import authoring, building, checking, manifest, sources
from .checking import check
from .manifest import ROOT
from .verdicts import CannotCheck, could_not_run
from .watch import watch
from .workspace import Workspace


class Usage(Exception):
    """A command the runner cannot take: exit status 2."""


def parse(argv):
    parser = argparse.ArgumentParser(
        prog="learn.py", description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument(
        "command",
        nargs="?",
        default="watch",
        choices=["watch", "list", "check", "hint", "start", "reset", "solution", "author"],
    )
    parser.add_argument("name", nargs="?")
    parser.add_argument("--all", action="store_true", help="with reset: every exercise")
    parser.add_argument("--yes", action="store_true", help="with reset: do not ask")
    parser.add_argument(
        "--folder",
        default=str(ROOT / "learn"),
        help="where the learner's copies and progress are (default: learn/)",
    )
    parser.add_argument(
        "--poll",
        action="store_true",
        help="in the watch mode, look at the file twice a second rather than be told "
        "of a save (inotify), for file systems that do not tell",
    )
    parser.add_argument("--gdb", default="gdb")
    # Intermixed, so that `reset --yes NAME` is read as `reset NAME --yes` is.
    return parser.parse_intermixed_args(argv)


def confirm(question, yes):
    if yes:
        return True
    try:
        return input(f"{question} [y/N] ").strip().lower() in ("y", "yes")
    except EOFError:
        return False


def show_list(args, workspace):
    print("\n".join(workspace.listing()))
    return 0


def current(args, workspace):
    """The exercise named, or the current one."""
    return args.name or workspace.progress()["current"]


def show_hint(args, workspace):
    print(manifest.exercise(current(args, workspace)).hint.strip())
    return 0


def start(args, workspace):
    workspace.make_current(args.name)
    entry = manifest.exercise(args.name)
    print(f"{args.name}: edit {workspace.edited(args.name)}")
    print(f"change {entry.part}; keep {entry.keep}.")
    return 0


def reset(args, workspace):
    names = [entry.name for entry in manifest.exercises()] if args.all else [args.name]
    what = "every exercise" if args.all else args.name
    if not confirm(f"Throw away your work on {what}?", args.yes):
        print("Nothing was reset.")
        return 1
    for name in names:
        workspace.reset(name)
    if args.all:
        workspace.make_current(names[0])  # as on the first day
    print(f"Reset {what} as shipped.")
    return 0


def solution(args, workspace):
    name = current(args, workspace)
    if name not in workspace.progress()["passed"]:
        print(f"learn.py: the solution shows once {name} passes", file=sys.stderr)
        return 1
    entry = manifest.exercise(name)
    # Every file of the answer, the one edited first: some answers change the
    # header and the source alike.
    files = sources.solution_files(entry, building.solutions_scratch())
    for file in sorted(files, key=lambda file: file != entry.edit):
        mine = (workspace.files(name) / file).read_text(encoding="utf-8")
        theirs = files[file].read_text(encoding="utf-8")
        diff = difflib.unified_diff(
            mine.splitlines(),
            theirs.splitlines(),
            f"yours/{file}",
            f"the project's/{file}",
            lineterm="",
        )
        print("\n".join(diff) or f"{file}: yours is the project's own, to the letter.")
    return 0


def check_one(args, workspace):
    return 0 if check(current(args, workspace), workspace, args.gdb) else 1


def author(args, workspace):
    def first_failure(entry, copy, stop_at_first_failure):
        # What each check says is summed up by the review.
        said = []
        scratch = copy.parent / ".build"
        return checking.first_failure_of(
            entry, copy, scratch, args.gdb, said.append, stop_at_first_failure
        )

    entry = manifest.exercise(args.name)
    return 0 if authoring.author(entry, workspace.scratch / "objects", first_failure) else 1


def watch_current(args, workspace):
    if args.name:
        workspace.make_current(args.name)
    return watch(workspace, args.gdb, args.poll)


COMMANDS = {
    "watch": watch_current,
    "list": show_list,
    "check": check_one,
    "hint": show_hint,
    "start": start,
    "reset": reset,
    "solution": solution,
    "author": author,
}


def main(argv=None):
    try:
        args = parse(sys.argv[1:] if argv is None else argv)
    except SystemExit as exit:
        return 2 if exit.code else 0
    try:
        needs_name = {"start", "author"} | ({"reset"} if not args.all else set())
        if args.command in needs_name and not args.name:
            raise Usage(f"{args.command} needs the name of an exercise")
        if args.command == "list" and args.name:
            raise Usage("list takes no name")
        if args.command == "reset" and args.all and args.name:
            raise Usage("reset takes the name of an exercise or --all, not both")
        if args.name:
            manifest.exercise(args.name)
        return COMMANDS[args.command](args, Workspace(args.folder))
    except manifest.UnknownExercise as unknown:
        print(f"learn.py: no exercise {unknown}: `learn.py list` shows them", file=sys.stderr)
        return 2
    except manifest.ManifestError as wrong:
        if args.command == "author":  # what is wrong with the new entry
            print(f"learn.py: {wrong}", file=sys.stderr)
            return 1
        print(
            f"learn.py: the exercises cannot be read: {wrong}: {MANIFEST_ADVICE}", file=sys.stderr
        )
        return 3
    except Usage as usage:
        print(f"learn.py: {usage}", file=sys.stderr)
        return 2
    except (CannotCheck, toolchain.ToolchainError, OSError) as cannot:
        if isinstance(cannot, BrokenPipeError):
            raise  # no one reads what would be said
        checks = args.command in ("check", "watch")
        print(could_not_run(cannot, "the check" if checks else args.command), file=sys.stderr)
        return 3


MANIFEST_ADVICE = "mend it, or `git checkout exercises/exercises.toml` gives back the shipped one"


class Stopped(BaseException):
    """learn.py was told to end (SIGTERM, or its terminal hung up): the status
    a shell reports for the signal."""

    def __init__(self, number):
        super().__init__(number)
        self.status = 128 + number


def stop(number, frame):
    """Ends learn.py at once, as its signal asks: the runs under way, in other
    threads too, are killed first (a recording would go on to its time limit), and
    what is unwound on the way out (scratch folders) goes."""
    run.stop_every_run()
    if number == signal.SIGINT:
        raise KeyboardInterrupt
    raise Stopped(number)


def command():
    """learn.py's exit status, for its script."""
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, stop)
    run.remove_stale_scratch()  # what a runner that was killed left
    try:
        return main()
    except BrokenPipeError:
        # The reader went away (learn.py list | head): nothing more can be said.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    except KeyboardInterrupt:
        return 130  # Ctrl-C, as a shell reports it, with no traceback
    except Stopped as stopped:
        return stopped.status
