"""A teacher's check of an exercise, on checks made up for the purpose: what it
tries (as shipped, with its solution, emptied, commented out, each wrong answer),
and the one line it gives for each thing that is wrong."""

import dataclasses
import tempfile
import unittest
from pathlib import Path

from fredptr.exercises import authoring, manifest
from fredptr.exercises.verdicts import Failure, Place

PROGRAM = manifest.exercise("rule-of-zero")
OWNER = manifest.exercise("no-copy-assignment")  # its solution changes both files


def judged_by(judge, calls):
    """A check of the learner's files in copy that gives judge's verdict on them,
    {file: text}, and notes each call's files and whether it was to stop at the
    first failure."""

    def first_failure(entry, copy, stop_at_first_failure):
        files = {file: (copy / file).read_text(encoding="utf-8") for file in entry.edited_files}
        calls.append((files, stop_at_first_failure))
        return judge(entry, files)

    return first_failure


def failing(place=Place("program.cpp", 3)):
    return Failure("program", "it does not print `x`\nand more", place)


def solution_texts(entry):
    with tempfile.TemporaryDirectory() as scratch:
        found = authoring.sources.solution_files(entry, Path(scratch))
        return {file: path.read_text(encoding="utf-8") for file, path in found.items()}


SOLUTIONS = {entry.name: solution_texts(entry) for entry in (PROGRAM, OWNER)}
SHIPPED = {"program.cpp": PROGRAM.shipped.read_text(encoding="utf-8")}


def solution_only(entry, files):
    """The check of a right exercise: only the solution passes."""
    return None if files == SOLUTIONS[entry.name] else failing()


def unbuildable_solution(entry, files):
    raise RuntimeError(f"the solution of {entry.name} does not build: program.cpp:1: error")


class ReviewTest(unittest.TestCase):
    def reviewed(self, entry, judge, wrong=None):
        calls = []
        with tempfile.TemporaryDirectory() as folder:
            answers = Path(folder) / "wrong"
            for what, files in (wrong or {}).items():
                (answers / entry.name / what).mkdir(parents=True)
                for file, text in files.items():
                    (answers / entry.name / what / file).write_text(text, encoding="utf-8")
            said = []
            problems = authoring.review(
                entry, Path(folder) / "work", judged_by(judge, calls), said.append, answers
            )
        return problems, calls, said

    def test_an_exercise_that_fails_as_it_must_has_no_problem(self):
        for entry in (PROGRAM, OWNER):
            with self.subTest(entry.name):
                wrong = {"by hand": {entry.edit: "// not it\n"}}
                problems, calls, said = self.reviewed(entry, solution_only, wrong)
                self.assertEqual(problems, [])
                self.assertEqual(
                    said,
                    [
                        "  as shipped: fails, as it must",
                        "  with its solution: passes, as it must",
                        "  emptied: fails, as it must",
                        "  commented out: fails, as it must",
                        "  as its wrong answer by hand: fails, as it must",
                    ],
                )
                # Only as shipped is the whole check run, which says where.
                self.assertEqual([stop for _, stop in calls], [False, False, True, True, True])
                solution = calls[1][0]
                self.assertEqual(calls[2][0], {**calls[0][0], entry.edit: ""})
                self.assertEqual(calls[4][0], {**calls[0][0], entry.edit: "// not it\n"})
                self.assertNotEqual(solution, calls[0][0])

    def test_each_thing_wrong_is_named(self):
        # (what the check makes of the files, wrong answers, the problems' starts)
        cases = [
            (
                lambda entry, files: None,  # a check that asks nothing
                {"by hand": {"program.cpp": "int main() {}\n"}},
                [
                    "as shipped it passes: a learner has nothing to repair; "
                    "exercises/programs/rule-of-zero.cpp is to break",
                    "emptied it passes: the checks ask too little of program.cpp: must_print",
                    "commented out it passes",
                    "as its wrong answer by hand it passes",
                ],
            ),
            (
                lambda entry, files: failing(),
                {},
                ["with its solution it does not pass: the program at program.cpp:3: it does not"],
            ),
            (
                lambda entry, files: failing(None)
                if files == SHIPPED
                else solution_only(entry, files),
                {},
                ["as shipped its first failure, in the program, names no file and line"],
            ),
            (
                unbuildable_solution,
                {},
                ["as shipped it cannot be checked: the solution of rule-of-zero does not build"],
            ),
            (
                solution_only,
                {"misnamed": {"main.cpp": ""}},
                ["as its wrong answer misnamed has main.cpp, where a learner edits program.cpp"],
            ),
        ]
        for judge, wrong, expected in cases:
            with self.subTest(expected[0]):
                problems, _, _ = self.reviewed(PROGRAM, judge, wrong)
                self.assertEqual(len(problems), len(expected), problems)
                for problem, start in zip(problems, expected):
                    self.assertTrue(problem.startswith(start), problem)

    def test_a_gallery_section_that_is_not_there_is_named(self):
        entry = dataclasses.replace(PROGRAM, gallery="the-rule-of-none")
        problems, _, _ = self.reviewed(entry, solution_only)
        self.assertEqual(
            problems,
            ['"gallery" names docs/mistakes.md#the-rule-of-none, which is no section of it'],
        )

    def test_an_owner_whose_patch_does_not_apply_is_named_without_a_check(self):
        with tempfile.TemporaryDirectory() as folder:
            patch = Path(folder) / "broken.patch"
            patch.write_text("--- a/src/FredPtr.cpp\n+++ b/src/FredPtr.cpp\n@@ -1 +1 @@\n-x\n+y\n")
            entry = dataclasses.replace(OWNER, solution=str(patch))
            calls = []
            problems = authoring.review(
                entry, Path(folder) / "work", judged_by(solution_only, calls), lambda line: None
            )
        self.assertEqual(len(problems), 1)
        self.assertRegex(problems[0], r"^its files cannot be made: .*broken\.patch does not apply")
        self.assertEqual(calls, [])


if __name__ == "__main__":
    unittest.main()
