"""learn.py's commands that build nothing, and their exit statuses: 0 done, 1
not done, 2 a command it cannot take."""

import contextlib
import io
import tempfile
import unittest
from unittest import mock

from fredptr.exercises import cli, manifest


class CommandsTest(unittest.TestCase):
    def test_the_commands_keep_the_exit_status_convention(self):
        name = manifest.exercises()[0].name
        with tempfile.TemporaryDirectory() as folder:
            at = ["--folder", folder]
            # (arguments, status, what it says, on either stream)
            cases = [
                (["list", *at], 0, f" 1. {name}"),
                (["hint", name, *at], 0, manifest.exercise(name).hint.strip()),
                (["hint", *at], 2, "hint needs the name of an exercise"),
                (["start", "no-such-exercise", *at], 2, "no exercise no-such-exercise"),
                (["solution", name, *at], 1, "the solution shows once"),  # not passed yet
                (["reset", name, *at], 1, "Nothing was reset"),  # asked, and no one said yes
                (["reset", "--all", "--yes", *at], 0, "Reset every exercise as shipped"),
                (["frobnicate", *at], 2, "invalid choice"),
                (["--help"], 0, "usage:"),
            ]
            for arguments, status, said in cases:
                with self.subTest(arguments):
                    out, err = io.StringIO(), io.StringIO()
                    # No one to answer: a question reads the end of the input.
                    with mock.patch("sys.stdin", io.StringIO()):
                        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                            self.assertEqual(cli.main(arguments), status)
                    self.assertIn(said, out.getvalue() + err.getvalue())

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


if __name__ == "__main__":
    unittest.main()
