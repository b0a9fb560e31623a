"""learn.py's commands that build nothing, and their exit statuses: 0 done, 1
not done, 2 a command it cannot take, 3 a check that could not run; and the
watch mode's keys that build nothing."""

import contextlib
import io
import os
import re
import tempfile
import unittest
from pathlib import Path
from unittest import mock

from fredptr.exercises import building, cli, manifest, source_rules
from fredptr.exercises.watch import Keys, Watch
from fredptr.exercises.workspace import Workspace


def ran(*arguments):
    """(exit status, what it said on either stream) of learn.py's arguments, with
    no one to answer a question: it reads the end of the input."""
    out = io.StringIO()
    with mock.patch("sys.stdin", io.StringIO()):
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
            status = cli.main(list(arguments))
    return status, out.getvalue()


class CommandsTest(unittest.TestCase):
    def test_the_commands_keep_the_exit_status_convention(self):
        name = manifest.exercises()[0].name
        with tempfile.TemporaryDirectory() as folder:
            at = ["--folder", folder]
            # (arguments, status, what it says, on either stream)
            cases = [
                (["list", *at], 0, f" 1. {name}"),
                (["hint", name, *at], 0, manifest.exercise(name).hint.strip()),
                (["hint", *at], 0, manifest.exercise(name).hint.strip()),  # the current one's
                (["start", "no-such-exercise", *at], 2, "no exercise no-such-exercise"),
                (["start", *at], 2, "start needs the name of an exercise"),
                (["solution", name, *at], 1, "the solution shows once"),  # not passed yet
                (["solution", *at], 1, f"the solution shows once {name} passes"),
                (["reset", name, *at], 1, "Nothing was reset"),  # asked, and no one said yes
                (["reset", *at], 2, "reset needs the name of an exercise"),
                (["reset", "--yes", name, *at], 0, f"Reset {name} as shipped"),
                (["reset", name, "--yes", *at], 0, f"Reset {name} as shipped"),
                (["reset", "--all", "--yes", *at], 0, "Reset every exercise as shipped"),
                (["reset", "--all", name, "--yes", *at], 2, "or --all, not both"),
                (["list", name, *at], 2, "list takes no name"),
                (["author", *at], 2, "author needs the name of an exercise"),
                (["author", "no-such-exercise", *at], 2, "no exercise no-such-exercise"),
                (["frobnicate", *at], 2, "invalid choice"),
                (["--help"], 0, "Exit status: 0 passes"),
            ]
            for arguments, status, said in cases:
                with self.subTest(arguments):
                    got, words = ran(*arguments)
                    self.assertEqual(got, status, words)
                    self.assertIn(said, words)

    def test_a_check_whose_source_cannot_be_judged_could_not_run(self):
        name = manifest.exercises()[0].name
        cannot = source_rules.Unjudged("what FredPtrTest.cpp uses cannot be worked out: x")
        with tempfile.TemporaryDirectory() as folder:
            with mock.patch.object(cli, "check", side_effect=cannot):
                status, said = ran("check", name, "--folder", folder)
        self.assertEqual(status, 3)
        self.assertEqual(said.splitlines(), [f"learn.py: the check could not run: {cannot}"])

    def test_start_makes_an_exercise_current_and_shows_what_to_edit(self):
        last = manifest.exercises()[-1]
        with tempfile.TemporaryDirectory() as folder:
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                self.assertEqual(cli.main(["start", last.name, "--folder", folder]), 0)
                self.assertEqual(cli.main(["list", "--folder", folder]), 0)
            said = out.getvalue()
            self.assertIn(f"{last.name}: edit {folder}/{last.name}/{last.edit}", said)
            self.assertRegex(said, rf"{last.name} +current")

    def test_a_command_without_a_name_takes_the_current_exercise_until_all_are_reset(self):
        first, last = manifest.exercises()[0], manifest.exercises()[-1]
        with tempfile.TemporaryDirectory() as folder:
            at = ["--folder", folder]
            self.assertEqual(ran("start", last.name, *at)[0], 0)
            self.assertEqual(ran("hint", *at), (0, last.hint.strip() + "\n"))
            edited = Path(folder) / last.name / last.edit
            edited.write_text("// mine\n", encoding="utf-8")
            self.assertEqual(ran("reset", "--all", "--yes", *at)[0], 0)
            self.assertNotEqual(edited.read_text(encoding="utf-8"), "// mine\n")
            self.assertEqual(ran("hint", *at), (0, first.hint.strip() + "\n"))
            self.assertRegex(ran("list", *at)[1], rf"{first.name} +current")

    def test_a_manifest_that_cannot_be_read_is_what_is_wrong_with_a_new_exercise(self):
        refused = manifest.ManifestError('exercises.toml: [[exercise]] "new": missing key "hint"')
        with tempfile.TemporaryDirectory() as folder:
            with mock.patch.object(manifest, "load", side_effect=refused):
                self.assertEqual(
                    ran("author", "new", "--folder", folder), (1, f"learn.py: {refused}\n")
                )


class SolutionTest(unittest.TestCase):
    def test_after_a_pass_every_file_the_answer_changes_is_shown(self):
        # (the exercise, as shipped, the files whose differences are shown)
        cases = [
            ("copy-and-swap", ("FredPtr.cpp", "FredPtr.h")),
            ("noexcept-move", ("FredPtr.h", "FredPtr.cpp")),  # the edited file first
            ("no-copy-assignment", ("FredPtr.cpp", "FredPtr.h")),
            ("two-owners", ("program.cpp",)),
        ]
        for name, files in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                workspace = Workspace(Path(folder) / "learn")
                workspace.update(lambda progress: progress["passed"].update({name: {}}))
                solutions = mock.patch.object(
                    building, "solutions_scratch", return_value=Path(folder) / "solutions"
                )
                with solutions:
                    status, said = ran("solution", name, "--folder", str(workspace.folder))
                self.assertEqual(status, 0, said)
                shown = re.findall(r"^--- yours/(\S+)", said, re.M)
                self.assertEqual(tuple(shown), files, said)


class WatchKeysTest(unittest.TestCase):
    """The keys of the watch mode that ask before they do anything."""

    def test_a_reset_is_asked_for_and_says_what_it_did(self):
        entry = next(entry for entry in manifest.exercises() if entry.is_program)
        # (the answer, what is said, whether the learner's file is given back as shipped)
        cases = [("n", "Nothing was reset.", False), ("", "Nothing was reset.", False)]
        cases += [("y", "", True)]
        for answer, said, given_back in cases:
            with self.subTest(answer=answer), tempfile.TemporaryDirectory() as folder:
                workspace = Workspace(folder)
                workspace.make_current(entry.name)
                shipped = workspace.edited(entry.name).read_text(encoding="utf-8")
                workspace.edited(entry.name).write_text("// mine\n", encoding="utf-8")
                reading, writing = os.pipe()
                os.write(writing, f"{answer}\n".encode())
                os.close(writing)
                with open(reading, encoding="utf-8") as stdin:
                    keys = Keys(stdin)
                    watching = Watch(workspace, "gdb", poll=True, keys=keys)
                    out = io.StringIO()
                    # What a reset shows next is a check, which is not tested here.
                    with mock.patch.object(Watch, "show"), contextlib.redirect_stdout(out):
                        self.assertTrue(watching.take("r"))
                question = f"Throw away your work on {entry.name}? [y/N] "
                self.assertEqual(out.getvalue(), question + (f"{said}\n" if said else ""))
                text = workspace.edited(entry.name).read_text(encoding="utf-8")
                self.assertEqual(text == shipped, given_back)


if __name__ == "__main__":
    unittest.main()
