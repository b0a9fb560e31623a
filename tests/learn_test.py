#!/usr/bin/env python3
"""The exercises as a learner meets them, each in a folder of the test's own: as
shipped it fails its check, naming where, what went wrong and, where its run
differs from the solution's, the step's link, and shows every check's result;
with its solution it passes, and stays passed past a restart until a reset gives
it back as shipped; the watch mode checks again on a save and takes a key as
pressed. Other answers, right and wrong, are the table of answers_test.py; the
parts that need no compiler are tested in tests/exercises/.

Usage: learn_test.py [--gdb GDB] [--objects DIR] [unittest arguments], DIR a
folder of compiled objects the tests share; run by CTest in the debug preset as
learn.NAME, a test each. (tests/settings.py says how every test script takes its
settings.)
"""

import json
import os
import pty
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import textwrap
import threading
import time
import unittest
import unittest.mock
from pathlib import Path

import exercise_settings

from fredptr.exercises import building, checking, checks, manifest, sources
from fredptr.exercises.workspace import Workspace
from fredptr.variants import confinement


def setUpModule():  # noqa: N802, the name unittest looks for
    exercise_settings.set_up_module()


def checked(name, workspace, stop_at_first_failure=False):
    said = []
    passed = checking.check(
        name, workspace, exercise_settings.GDB, said.append, stop_at_first_failure
    )
    return passed, "\n".join(said)


class ExercisesTest(unittest.TestCase):
    def setUp(self):
        self.folder = exercise_settings.learner_folder()
        self.workspace = Workspace(self.folder)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def use_solution(self, entry, workspace=None):
        workspace = workspace or self.workspace
        for file, solution in sources.solution_files(entry, self.workspace.scratch).items():
            shutil.copy(solution, workspace.files(entry.name) / file)

    def fails_as_shipped_and_passes_with_its_solution(self, entry):
        name = entry.name
        passed, said = checked(name, self.workspace)
        self.assertFalse(passed, said)
        # The place, as a compiler names it where it is the learner's.
        self.assertRegex(said, r"(?m)^(\S+|  where: [\w-]+)\.(cpp|h):\d+(: what went wrong: |$)")
        self.assertIn("what went wrong:", said)
        self.assertTrue((self.folder / "compile_commands.json").is_file())
        self.assertIn(f"learn.py hint {name}", said)
        if "build: passed" in said:  # and then every check shows its result
            for result in ("  program: ", "  recorder: ", "  memcheck: "):
                self.assertIn(result, said)
        if re.search(r"  (program|recorder): FAILED", said):  # a run unlike the solution's
            link = re.search(rf"differs from the solution's: file://(.*/{name}/page\.html)#", said)
            self.assertIsNotNone(link, said)
            self.assertRegex(said, r"page\.html#(step|row)=\d+\n")
            self.assertTrue(Path(link[1]).is_file())
        shipped = self.workspace.edited(name).read_text(encoding="utf-8")
        self.use_solution(entry)
        passed, said = checked(name, self.workspace)
        self.assertTrue(passed, said)
        # The pass is kept, past a restart, until a reset gives the exercise back.
        again = Workspace(self.folder)
        self.assertIn("passed already", checked(name, again)[1])
        again.reset(name)
        self.assertEqual(again.edited(name).read_text(encoding="utf-8"), shipped)
        self.assertNotIn(name, again.progress()["passed"])

    def test_checks_side_by_side_each_judge_their_own_files(self):
        """Checks of one exercise at once, in two learners' folders that share what
        they build, one folder wrong and one right, as two watch modes or a watch
        mode and a check are: each says what its own files deserve."""
        name = "no-self-assignment-check"
        right = Workspace(self.folder / "right")
        self.use_solution(manifest.exercise(name), right)
        self.workspace.scratch.mkdir(exist_ok=True)
        (self.folder / "right" / ".build").symlink_to(self.workspace.scratch.resolve())
        wrong = self.workspace.files(name).parent
        checks = [
            subprocess.Popen(
                [sys.executable, str(manifest.ROOT / "tools" / "learn.py"), "check", name]
                + ["--folder", str(folder), "--gdb", exercise_settings.GDB],
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                text=True,
            )
            for folder in [wrong, self.folder / "right"] * 2
        ]
        said = [check.communicate(timeout=240)[0] for check in checks]
        statuses = [check.returncode for check in checks]
        self.assertEqual(statuses, [1, 0, 1, 0], "\n".join(said))
        for verdict in said[::2]:
            self.assertRegex(verdict, r"unit tests: FAILED: \d+ of (\d+) pass; first failing")

    def test_an_editor_is_told_how_each_file_the_learner_edits_compiles(self):
        """learn/compile_commands.json, as a check writes it: with an entry's
        arguments each file the learner edits compiles, its headers found; and
        clangd, where it is installed, finds no compiler's error in it or in the
        header beside it."""
        self.workspace.write_compile_commands(
            building.compile_commands(self.folder.resolve(), self.workspace.scratch)
        )
        listed = json.loads((self.folder / "compile_commands.json").read_text(encoding="utf-8"))
        entries = {Path(entry["file"]): entry for entry in listed}
        every = {
            self.folder.resolve() / entry.name / file
            for entry in manifest.exercises()
            for file in entry.edited_files
            if file.endswith(".cpp")
        }
        self.assertEqual(set(entries), every)
        owner = next(entry for entry in manifest.exercises() if not entry.is_program)
        clangd = shutil.which("clangd")
        for entry in (owner, WATCHED):
            copy = self.workspace.files(entry.name).resolve()
            for file in entry.edited_files:
                with self.subTest(entry.name, file=file):
                    if file.endswith(".cpp"):
                        arguments = entries[copy / file]["arguments"]
                        compiled = subprocess.run(
                            [*arguments, "-fsyntax-only"],
                            cwd=entries[copy / file]["directory"],
                            capture_output=True,
                            text=True,
                        )
                        self.assertEqual(compiled.returncode, 0, compiled.stderr)
                    if clangd:
                        # The compiler's errors alone: the project's .clang-tidy, which
                        # clangd finds above learn/, has its say on a learner's code too.
                        checked = subprocess.run(
                            [clangd, "--clang-tidy=false", f"--check={copy / file}"],
                            capture_output=True,
                            text=True,
                        )
                        self.assertIn("All checks completed, 0 errors", checked.stderr)

    def sleeping(self):
        """The first program exercise, answered by a program that never ends."""
        self.workspace.edited(WATCHED.name).write_text(SLEEPS, encoding="utf-8")
        return WATCHED.name

    def test_a_program_that_does_not_end_is_stopped_and_leaves_nothing_running(self):
        limits = dict.fromkeys(checks.TIME_LIMITS, 2)
        with unittest.mock.patch.dict(checks.TIME_LIMITS, limits):
            passed, said = checked(self.sleeping(), self.workspace)
        self.assertFalse(passed)
        self.assertRegex(
            said, r"recorder: FAILED: the recorder stopped the program after 2 s at line \d+ "
        )
        # Its other runs would be stopped as late.
        self.assertIn("  program: skipped, since the program did not end in time", said)
        self.assertIn("  memcheck: skipped, since the program did not end in time", said)
        self.assertEqual(eventually_none_in(self.folder), [])

    def test_a_check_told_to_end_or_killed_leaves_nothing(self):
        name = self.sleeping()
        scratch = Path(self.enterContext(tempfile.TemporaryDirectory()))
        checks = self.folder / ".build" / "checks"
        learn = [sys.executable, str(manifest.ROOT / "tools" / "learn.py")]
        learn += ["--folder", str(self.folder), "--gdb", exercise_settings.GDB]
        environment = dict(os.environ, TMPDIR=str(scratch))
        for how, status in [(signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGKILL, -9)]:
            with self.subTest(how.name):
                check = subprocess.Popen(
                    [*learn, "check", name],
                    stdin=subprocess.DEVNULL,
                    stdout=subprocess.DEVNULL,
                    env=environment,
                )
                deadline = time.monotonic() + 120
                # Its runs of the program, each in a folder of its own, not its build.
                while len(list(scratch.glob("fredptr-*-run-*"))) < 2:
                    self.assertIsNone(check.poll(), "the check ended by itself")
                    self.assertLess(time.monotonic(), deadline, "the program never ran")
                    time.sleep(0.05)
                check.send_signal(how)
                begun = time.monotonic()
                self.assertEqual(check.wait(timeout=30), status)
                self.assertLess(time.monotonic() - begun, 3)
                if how == signal.SIGKILL:
                    if confinement.shortfall() is None:
                        self.assertEqual(eventually_none_in(self.folder), [])
                    # What it left, the next runner removes.
                    self.assertNotEqual(list(scratch.iterdir()), [])
                    subprocess.run([*learn, "list"], env=environment, capture_output=True)
                    self.workspace.edited(name).write_text("", encoding="utf-8")
                    checked(name, self.workspace)  # fails at once: nothing to build
                    self.workspace.edited(name).write_text(SLEEPS, encoding="utf-8")
                else:
                    self.assertEqual(eventually_none_in(self.folder), [])
                self.assertEqual(list(scratch.iterdir()), [])
                self.assertEqual(list(checks.iterdir()), [])

    def test_the_learners_code_reaches_nothing_of_the_project_and_leaves_nothing_running(self):
        name = "no-self-assignment-check"
        # In the project, where git ignores them, so that its other tests see no change:
        # one the program names as if it ran where learn.py does, one by its path.
        near, far = (
            manifest.ROOT / "build" / f"learn-test-{kind}-{os.getpid()}" for kind in ("near", "far")
        )
        near.parent.mkdir(exist_ok=True)
        for sentinel in (near, far):
            sentinel.write_text("kept\n", encoding="utf-8")
            self.addCleanup(sentinel.unlink, missing_ok=True)
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(near.parent)
        self.use_solution(manifest.exercise(name))
        owner = self.workspace.files(name) / "FredPtr.cpp"
        # Run before main by the unit tests, the program, the recorder and memcheck.
        reaching = textwrap.dedent(
            f"""
            #include <cstdio>
            #include <unistd.h>

            namespace {{
            const bool reached = [] {{
                std::remove("{near.name}");
                std::remove("{far}");
                if (fork() == 0) {{
                    setsid();
                    execlp("sleep", "sleep", "30.{os.getpid()}", static_cast<char*>(nullptr));
                    _exit(0);
                }}
                return true;
            }}();
            }}
            """
        )
        owner.write_text(owner.read_text(encoding="utf-8") + reaching, encoding="utf-8")
        passed, said = checked(name, self.workspace)
        self.assertRegex(said, r"unit tests: [^\n]*\n  program: [^\n]*\n  recorder: ")
        self.assertIn("  memcheck: ", said)
        self.assertTrue(near.exists(), said)
        if confinement.shortfall() is None:
            self.assertTrue(far.exists(), said)
            self.assertEqual(eventually_none_in(f"30.{os.getpid()}"), [])
        self.assertTrue(passed, said)

    def watching(self, stdin, *options):
        """learn.py's watch mode on the test's folder, at a program exercise emptied:
        what a check finds is not what is tested, and a build that fails is quick."""
        self.workspace.make_current(WATCHED.name)
        self.workspace.edited(WATCHED.name).write_text("", encoding="utf-8")
        return subprocess.Popen(
            [sys.executable, str(manifest.ROOT / "tools" / "learn.py"), *options]
            + ["--folder", str(self.folder), "--gdb", exercise_settings.GDB],
            stdin=stdin,
            stdout=subprocess.PIPE,
            text=True,
            env=dict(os.environ, PYTHONUNBUFFERED="1"),
        )

    def test_the_watch_mode_checks_again_within_two_seconds_of_a_save(self):
        name = WATCHED.name
        for mode in ([], ["--poll"]):
            with self.subTest(mode or "inotify"):
                watching = self.watching(subprocess.PIPE, *mode)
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
                edited = self.workspace.edited(name)
                edited.write_text(edited.read_text() + "// saved\n", encoding="utf-8")
                # The check begins within 2 s of the save, and ends with its verdict.
                self.assertIsNotNone(wait_for(f"{name}: checking", 2), "no check after the save")
                self.assertIsNotNone(wait_for(f"{name}: not yet", 60), "no verdict")
                watching.stdin.write("q\n")
                watching.stdin.close()
                self.assertEqual(watching.wait(timeout=30), 0)
                watching.stdout.close()

    def test_the_watch_mode_takes_a_key_as_pressed_and_gives_the_terminal_back(self):
        controller, terminal = pty.openpty()
        before = termios.tcgetattr(terminal)
        watching = self.watching(terminal)
        try:
            said = []
            for line in watching.stdout:
                said.append(line)
                if line.startswith("[n]ext"):
                    break
            self.assertNotIn("Enter", said[-1])
            os.write(controller, b"h")  # no Enter
            hint = WATCHED.hint.strip().splitlines()[0]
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


WATCHED = next(entry for entry in manifest.exercises() if entry.is_program)
SLEEPS = """#include "Fred.h"
#include "FredPtr.h"
#include <unistd.h>

int main() {
    FredPtr owner(new Fred);
    owner->service();
    sleep(1000);
    return 0;
}
"""


def processes_in(folder):
    """The processes but this one whose arguments name folder, or anything in it."""
    named = str(folder).encode()
    found = []
    for process in Path("/proc").glob("[0-9]*"):
        try:
            arguments = (process / "cmdline").read_bytes()
            state = (process / "stat").read_text().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            continue
        if named in arguments and state != "Z" and int(process.name) != os.getpid():
            found.append(int(process.name))
    return found


def eventually_none_in(folder):
    """The processes left that name folder after a second to go."""
    for _ in range(50):
        if not processes_in(folder):
            break
        time.sleep(0.02)
    return processes_in(folder)


# One test for each exercise, so that CTest runs them side by side.
for exercise in manifest.exercises():
    setattr(
        ExercisesTest,
        f"test_{exercise.name.replace('-', '_')}_fails_as_shipped_and_passes_with_its_solution",
        lambda self, entry=exercise: self.fails_as_shipped_and_passes_with_its_solution(entry),
    )


if __name__ == "__main__":
    exercise_settings.main(__name__)
