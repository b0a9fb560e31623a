"""What a pass is kept by, and what it is worth once anything it was earned with
changes, in list and in check: no compiler, no gdb (the check itself is stood in
for)."""

import contextlib
import io
import shutil
import tempfile
import unittest
from pathlib import Path
from unittest import mock

from fredptr.exercises import checking, cli, manifest, passes, sources
from fredptr.exercises.passes import Key, Standing
from fredptr.exercises.verdicts import Failure
from fredptr.exercises.workspace import Workspace

OWNER = manifest.exercise("copy-and-swap")  # with tests of its own and a solution
PROGRAM = manifest.exercise("two-owners")


class StandingTest(unittest.TestCase):
    def test_a_pass_holds_only_for_what_it_was_earned_with(self):
        now = Key("files", "exercise", "checker")
        cases = [
            (None, Standing.NONE),
            (now.data(), Standing.PASSED),
            ({**now.data(), "checker": "older"}, Standing.EARLIER_CHECKER),
            # An earlier runner kept the digest of the learner's files alone.
            ("files", Standing.EARLIER_CHECKER),
            ({**now.data(), "files": "other"}, Standing.CHANGED),
            ({**now.data(), "exercise": "other"}, Standing.CHANGED),
            ({**now.data(), "exercise": "other", "checker": "older"}, Standing.CHANGED),
            ("other", Standing.CHANGED),
            (["not", "a", "pass"], Standing.NONE),
            ({"checker": "checker"}, Standing.NONE),
        ]
        for kept, standing in cases:
            with self.subTest(kept):
                self.assertIs(passes.standing(kept, now), standing)


class EarnedWithTest(unittest.TestCase):
    def test_an_exercise_is_checked_with_its_tests_solution_program_and_the_library(self):
        files = passes.checked_with(OWNER)
        for needed in [
            passes.TESTS / "FredPtrTest.cpp",
            passes.TESTS / "TraceCapture.h",
            OWNER.extra_tests_file,
            OWNER.answer,
            sources.own_program(OWNER),
            sources.SOURCE / "FredPtr.cpp",
            sources.SOURCE / "Fred.h",
        ]:
            self.assertIn(needed, files)
        self.assertIn(PROGRAM.answer, passes.checked_with(PROGRAM))
        code = passes.checker_files()
        for room in ("exercises/checks.py", "variants/run.py", "recording/recorder.py"):
            self.assertIn(passes.PACKAGE / room, code)

    def test_an_edit_of_the_tests_or_of_the_entry_keys_a_pass_anew(self):
        with tempfile.TemporaryDirectory() as folder:
            tests = Path(folder) / "testing"
            shutil.copytree(passes.TESTS, tests)
            with mock.patch.object(passes, "TESTS", tests):
                before = passes.key_of(OWNER, "files")
                self.assertEqual(passes.key_of(OWNER, "files"), before)
                contract = tests / "FredPtrTest.cpp"
                contract.write_text(contract.read_text().replace("HoldingFromItself", "Gone"))
                edited = passes.key_of(OWNER, "files")
            renamed = manifest.OwnerExercise(**{**vars(OWNER), "changed_tests": ()})
            other_entry = passes.key_of(renamed, "files")
        self.assertNotEqual(edited.exercise, before.exercise)
        self.assertNotEqual(other_entry.exercise, before.exercise)
        self.assertEqual(edited.checker, before.checker)


class KeptPassTest(unittest.TestCase):
    """check and list on a workspace whose check is stood in for."""

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        self.workspace = Workspace(self.folder)
        self.name = PROGRAM.name
        self.workspace.make_current(self.name)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def check(self, failure=None, edit_meanwhile=False):
        def checked(*arguments):
            if edit_meanwhile:
                self.edit()
            return failure

        said = []
        with mock.patch.object(checking, "first_failure_of", side_effect=checked) as ran:
            passed = checking.check(self.name, self.workspace, out=said.append)
        return passed, "\n".join(said), ran.called

    def edit(self):
        program = self.workspace.edited(self.name)
        program.write_text(program.read_text() + "// saved\n")

    def listed(self):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            cli.main(["list", "--folder", str(self.folder)])
        return next(line for line in out.getvalue().splitlines() if self.name in line)

    def test_a_pass_from_an_earlier_checker_is_said_so_until_checked_again(self):
        self.assertTrue(self.check()[0])
        passed, said, ran = self.check()
        self.assertTrue(passed)
        self.assertIn("passed already", said)
        self.assertFalse(ran)
        self.assertTrue(self.listed().endswith(" done"))
        with mock.patch.object(passes, "checker_digest", return_value="a later checker"):
            self.assertTrue(self.listed().endswith(" passed with an earlier checker"))
            passed, said, ran = self.check(Failure("recorder", "it is wrong after all"))
            self.assertIn("passed with an earlier checker: checking it again", said)
            self.assertFalse(passed)
            self.assertTrue(ran)
            # Checked again, it failed: the pass of these files is gone.
            self.assertTrue(self.listed().endswith(" current"))
            self.assertTrue(self.check()[0])
            self.assertTrue(self.listed().endswith(" done"))

    def test_a_pass_is_not_kept_for_files_changed_while_they_were_checked(self):
        passed, said, _ = self.check(edit_meanwhile=True)
        self.assertFalse(passed)
        self.assertIn("your files changed while they were checked", said)
        self.assertNotIn(self.name, self.workspace.progress()["passed"])

    def test_a_pass_of_files_since_changed_is_kept_for_them_alone(self):
        self.assertTrue(self.check()[0])
        program = self.workspace.edited(self.name)
        passed_as = program.read_text()
        self.edit()
        self.assertTrue(self.listed().endswith(" changed since it passed"))
        self.assertFalse(self.check(Failure("program", "not this way"))[0])
        # The pass of the files as they were stays, and holds once they are again.
        program.write_text(passed_as)
        self.assertTrue(self.listed().endswith(" done"))
        self.assertIn("passed already", self.check()[1])


if __name__ == "__main__":
    unittest.main()
