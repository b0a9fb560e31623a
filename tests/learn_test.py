#!/usr/bin/env python3
"""The exercises as a learner meets them, each in a folder of the test's own: as
shipped it fails its check, naming where, the Fred, what went wrong and the
step's link, and shows every check's result; with its solution it passes;
emptied or commented out it fails; told to stop at its first failure, a check
runs nothing after it; a reset gives it back as shipped, and progress survives a
restart; the watch mode checks again on a save and takes a key as pressed.

Usage: learn_test.py [--gdb GDB] [--objects DIR] [unittest arguments], DIR a
folder of compiled objects the tests share; run by CTest in the debug preset as
learn.NAME, a test each. (tests/settings.py says how every test script takes its
settings.)
"""

import argparse
import os
import pty
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
from pathlib import Path

import settings

from fredptr.exercises import runner as learn

GDB = None
OBJECTS = None


def parser():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gdb", default="gdb")
    parser.add_argument(
        "--objects", help="a folder of compiled objects that the tests share, as checks may"
    )
    return parser


def configure(args):
    global GDB, OBJECTS
    GDB = args.gdb
    OBJECTS = args.objects


def setUpModule():  # noqa: N802, the name unittest looks for
    if GDB is None:
        settings.from_environment(parser(), configure)


def checked(name, workspace, stop_at_first_failure=False):
    said = []
    passed = learn.check(name, workspace, GDB, said.append, stop_at_first_failure)
    return passed, "\n".join(said)


class ExercisesTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        self.workspace = learn.Workspace(self.folder)
        if OBJECTS:
            Path(OBJECTS).mkdir(parents=True, exist_ok=True)
            (self.folder / ".build").mkdir()
            (self.folder / ".build" / "objects").symlink_to(Path(OBJECTS).resolve())

    def tearDown(self):
        shutil.rmtree(self.folder)

    def fails_as_shipped_and_passes_with_its_solution(self, entry):
        name = entry["name"]
        passed, said = checked(name, self.workspace)
        self.assertFalse(passed, said)
        self.assertRegex(said, r"where: [\w-]+\.(cpp|h):\d+")
        self.assertIn("what went wrong:", said)
        if "The first failure, in the build" not in said:  # what ran has its page
            self.assertRegex(said, rf"file://.*/{name}/page\.html#(step|row)=\d+")
        self.assertIn(f"learn.py hint {name}", said)
        if "build: passed" in said:  # and then every check shows its result
            for result in ("  program: ", "  recorder: ", "  memcheck: "):
                self.assertIn(result, said)
        self.assertTrue(entry["hint"].strip(), name)
        # Emptied or commented out, the part to edit does not pass either; and a
        # check told to stop at its first failure runs nothing after it.
        edited = self.workspace.files(name) / entry["edit"]
        shipped = edited.read_text()
        commented = "\n".join(f"// {line}" for line in shipped.splitlines())
        for broken in (shipped, "", commented):
            edited.write_text(broken, encoding="utf-8")
            passed, said = checked(name, self.workspace, stop_at_first_failure=True)
            self.assertFalse(passed, f"{name}: {broken[:40]!r}")
            checks = said[: said.index(f"{name}: not yet")].splitlines()
            results = [line for line in checks if re.match(r"  [\w ]+: ", line)]
            failed = next(n for n, line in enumerate(results) if ": FAILED" in line)
            self.assertTrue(
                all("skipped" in line for line in results[failed + 1 :]), f"{name}:\n{said}"
            )
            self.assertNotIn("page.html", said)
        for file, solution in learn.solution_files(name, self.folder / ".build").items():
            shutil.copy(solution, self.workspace.files(name) / file)
        passed, said = checked(name, self.workspace)
        self.assertTrue(passed, said)

    def test_progress_survives_a_restart_and_a_reset_gives_back_the_exercise(self):
        name = learn.exercises()[0]["name"]
        shipped = (self.workspace.files(name) / "FredPtr.cpp").read_text()
        for file in ("FredPtr.cpp", "FredPtr.h"):
            shutil.copy(learn.SOURCE / file, self.workspace.files(name) / file)
        self.assertTrue(checked(name, self.workspace)[0])
        again = learn.Workspace(self.folder)
        self.assertIn(name, again.progress()["passed"])
        self.assertIn("passed already", checked(name, again)[1])
        again.reset(name)
        self.assertEqual((again.files(name) / "FredPtr.cpp").read_text(), shipped)
        self.assertNotIn(name, again.progress()["passed"])

    def test_the_watch_mode_checks_again_within_two_seconds_of_a_save(self):
        name = learn.exercises()[0]["name"]
        learn.check(name, self.workspace, GDB, out=lambda line: None)  # builds what stays
        for mode in ([], ["--poll"]):
            with self.subTest(mode or "inotify"):
                watching = subprocess.Popen(
                    [sys.executable, str(learn.ROOT / "tools" / "learn.py"), *mode]
                    + ["--folder", str(self.folder), "--gdb", GDB],
                    stdin=subprocess.PIPE,
                    stdout=subprocess.PIPE,
                    text=True,
                    env=dict(os.environ, PYTHONUNBUFFERED="1"),
                )
                lines = queue.Queue()
                threading.Thread(
                    target=lambda: [lines.put(line) for line in watching.stdout], daemon=True
                ).start()

                def wait_for(words, seconds):
                    """The first line within seconds that starts with words, or None."""
                    deadline = time.monotonic() + seconds
                    while (left := deadline - time.monotonic()) > 0:
                        try:
                            line = lines.get(timeout=left)
                        except queue.Empty:
                            return None
                        if line.startswith(words):
                            return line
                    return None

                self.assertIsNotNone(wait_for(f"{name}: not yet", 60), "no first check")
                edited = self.workspace.files(name) / "FredPtr.cpp"
                edited.write_text(edited.read_text() + "// saved\n", encoding="utf-8")
                # The check begins within 2 s of the save, and ends with its verdict.
                self.assertIsNotNone(wait_for(f"{name}: checking", 2), "no check after the save")
                self.assertIsNotNone(wait_for(f"{name}: not yet", 60), "no verdict")
                watching.stdin.write("q\n")
                watching.stdin.close()
                self.assertEqual(watching.wait(timeout=30), 0)
                watching.stdout.close()

    def test_the_watch_mode_takes_a_key_as_pressed_and_gives_the_terminal_back(self):
        name = learn.exercises()[0]["name"]
        controller, terminal = pty.openpty()
        before = termios.tcgetattr(terminal)
        watching = subprocess.Popen(
            [sys.executable, str(learn.ROOT / "tools" / "learn.py")]
            + ["--folder", str(self.folder), "--gdb", GDB],
            stdin=terminal,
            stdout=subprocess.PIPE,
            text=True,
            env=dict(os.environ, PYTHONUNBUFFERED="1"),
        )
        try:
            said = []
            for line in watching.stdout:
                said.append(line)
                if line.startswith("[n]ext"):
                    break
            self.assertNotIn("Enter", said[-1])
            os.write(controller, b"h")  # no Enter
            hint = learn.exercise(name)["hint"].strip().splitlines()[0]
            self.assertEqual(watching.stdout.readline().rstrip("\n"), hint)
            os.write(controller, b"q")
            self.assertEqual(watching.wait(timeout=30), 0)
            self.assertEqual(termios.tcgetattr(terminal), before)
        finally:
            watching.kill()
            watching.wait()
            watching.stdout.close()
            os.close(controller)
            os.close(terminal)

    def test_objects_are_pruned_but_the_last_used_and_the_recently_used(self):
        # (objects used an hour ago, objects used now, how many to keep, how many stay)
        for old, recent, kept, staying in ((6, 1, 3, 3), (2, 3, 1, 3), (2, 0, 8, 2)):
            objects = self.folder / f"objects-{old}-{recent}-{kept}"
            objects.mkdir()
            made = []
            for number in range(old + recent):  # each used a second after the last
                made.append(objects / f"FredPtr-{number:016x}.o")
                made[-1].write_bytes(b"")
                used = time.time() - (3600 if number < old else 0) + number
                os.utime(made[-1], (used, used))
            learn.prune_objects(objects, kept=kept)
            self.assertEqual(sorted(objects.glob("*.o")), made[-staying:], (old, recent, kept))

    def test_the_commands_keep_the_exit_status_convention(self):
        folder = ["--folder", str(self.folder)]
        name = learn.exercises()[0]["name"]
        cases = [
            (["list", *folder], 0),
            (["hint", name, *folder], 0),
            (["hint", *folder], 2),
            (["start", "no-such-exercise", *folder], 2),
            (["solution", name, *folder], 1),  # not passed yet
            (["reset", name, *folder], 1),  # asked, and no one said yes
            (["reset", "--all", "--yes", *folder], 0),
        ]
        for arguments, status in cases:
            with self.subTest(arguments):
                self.assertEqual(learn.main(arguments), status)


# One test for each exercise, so that CTest runs them side by side.
for exercise in learn.exercises():
    setattr(
        ExercisesTest,
        f"test_{exercise['name'].replace('-', '_')}_fails_as_shipped_and_passes_with_its_solution",
        lambda self, entry=exercise: self.fails_as_shipped_and_passes_with_its_solution(entry),
    )


if __name__ == "__main__":
    settings.main(parser(), configure, __name__)
