"""What a check's failures become for the learner: the one told of, and its words."""

import contextlib
import os
import tempfile
import unittest
from pathlib import Path

from fredptr.exercises.verdicts import (
    Divergence,
    Failure,
    Place,
    Result,
    failure_lines,
    first_failure,
    passed_lines,
    result_line,
    warning_line,
)

PAGE = "file:///learn/two-owners/page.html"


class FirstFailureTest(unittest.TestCase):
    def test_the_earliest_check_to_fail_is_the_one_told_of(self):
        build = Failure("build", "it does not compile")
        source = Failure("source", "a macro of GoogleTest's undefined")
        units = Failure("unit tests", "a test fails")
        program = Failure("program", "it prints otherwise")
        recorder = Failure("recorder", "leak")
        memcheck = Failure("memcheck", "definitely lost")
        # (failures, in the order given, whether a program exercise, the one told of)
        cases = [
            ([memcheck, recorder, program, units], False, units),
            ([units, source], False, source),  # what the tests say is then worth nothing
            ([recorder, source, build], True, build),
            ([memcheck, recorder, program], False, program),
            ([program, recorder], True, recorder),  # the sharper word, for a learner's program
            ([memcheck, program], True, program),
            ([None, memcheck, build], True, build),
            ([None], False, None),
            ([], True, None),
        ]
        for failures, is_program, told in cases:
            with self.subTest([failure and failure.check for failure in failures]):
                self.assertIs(first_failure(failures, is_program), told)

    def test_a_run_that_only_crashed_is_told_with_what_memcheck_found(self):
        crashed = Failure("unit tests", "T: it crashed", Place("FredPtrTest.cpp"), crashed=True)
        found = Failure("memcheck", "Invalid read of size 8", Place("FredPtr.cpp", 33))
        vague = Failure("memcheck", "under memcheck, it is killed by SIGABRT", crashed=True)
        assertion = Failure("unit tests", "T: Expected equality", Place("FredPtrTest.cpp", 9))
        # (failures, the message and the place told)
        cases = [
            (
                [crashed, found],
                "T: it crashed; memcheck, on the program: Invalid read of size 8",
                Place("FredPtr.cpp", 33),
            ),
            ([crashed, vague], crashed.message, crashed.place),
            ([crashed], crashed.message, crashed.place),
            ([assertion, found], assertion.message, assertion.place),
        ]
        for failures, message, place in cases:
            with self.subTest([failure.message for failure in failures]):
                told = first_failure(failures, False)
                self.assertEqual(
                    (told.check, told.message, told.place), ("unit tests", message, place)
                )


class WordsTest(unittest.TestCase):
    def test_a_failure_is_said_with_what_it_knows_and_nothing_else(self):
        at_step = Divergence(PAGE, 4, 3, 5)
        at_row = Divergence(PAGE, 6, None, 6)
        # (failure, the lines between the heading and the hint)
        cases = [
            (
                Failure("recorder", "shared at line 8", Place("program.cpp", 8), 0, at_step),
                [
                    "  where: program.cpp:8",
                    "  the Fred: 0",  # Fred 0 is a Fred
                    "  what went wrong: shared at line 8",
                    f"  where your run first differs from the solution's: {PAGE}#step=4",
                ],
            ),
            (
                Failure("program", "it does not print `x`", None, None, at_row),
                [
                    "  what went wrong: it does not print `x`",
                    f"  where your run first differs from the solution's: {PAGE}#row=7",
                ],
            ),
            (
                # Runs that are the same have no first difference to link.
                Failure("memcheck", "definitely lost"),
                ["  what went wrong: definitely lost"],
            ),
            (
                Failure("build", "it does not link: nothing defines f()", Place("FredPtr.cpp")),
                [
                    "  where: FredPtr.cpp",
                    "  what went wrong: it does not link: nothing defines f()",
                ],
            ),
        ]
        for failure, middle in cases:
            with self.subTest(failure.check):
                self.assertEqual(
                    failure_lines("two-owners", failure),
                    [
                        f"two-owners: not yet. The first failure, in the {failure.check}:",
                        *middle,
                        "  stuck? `learn.py hint two-owners`",
                    ],
                )

    def test_a_place_in_the_learners_files_is_named_as_compilers_name_it(self):
        with tempfile.TemporaryDirectory() as root:
            copy = Path(root) / "learn" / "two-owners"
            copy.mkdir(parents=True)
            (copy / "program.cpp").write_text("int main() {}\n", encoding="utf-8")
            failure = Failure("recorder", "shared at line 8", Place("program.cpp", 8), 0)
            # (the folder learn.py runs in, the file as named)
            cases = [
                (root, "learn/two-owners/program.cpp"),
                (copy, "program.cpp"),
                (Path(root) / "build", str(copy / "program.cpp")),  # not under it: whole
            ]
            (Path(root) / "build").mkdir()
            for folder, named in cases:
                with self.subTest(folder), working_in(folder):
                    self.assertEqual(
                        failure_lines("two-owners", failure, copy)[1:3],
                        [f"{named}:8: what went wrong: shared at line 8", "  the Fred: 0"],
                    )
                    self.assertEqual(
                        warning_line(Place("program.cpp", 3), "unused variable ‘x’", copy),
                        f"{named}:3: hint, from g++: unused variable ‘x’",
                    )
            # A file that is not the learner's is no place to open.
            elsewhere = Failure("unit tests", "T: expected 1", Place("FredPtrTest.cpp", 281))
            with working_in(root):
                self.assertEqual(
                    failure_lines("two-owners", elsewhere, copy)[1:3],
                    ["  where: FredPtrTest.cpp:281", "  what went wrong: T: expected 1"],
                )

    def test_a_pass_says_what_the_exercise_taught_and_where_the_gallery_shows_it(self):
        link = "docs/mistakes.md#the-copy-constructor-copies-the-pointer"
        cases = [
            (
                ("a copy owns a copy", link),
                [f"  what it taught: a copy owns a copy; the gallery shows it in {link}."],
            ),
            (("a copy owns a copy", None), ["  what it taught: a copy owns a copy."]),
            (("", None), []),
        ]
        for (taught, gallery), said in cases:
            with self.subTest(taught=taught, gallery=gallery):
                self.assertEqual(
                    passed_lines("shallow-copy", False, taught, gallery),
                    [
                        "shallow-copy: passed. `learn.py solution shallow-copy` shows the "
                        "project's own answer.",
                        *said,
                    ],
                )

    def test_a_result_says_whether_it_failed_and_where_in_the_learners_files(self):
        failed = Failure("unit tests", "T: expected 1")
        never = "Fred 5 is never made as a copy"
        copied = Failure("recorder", never, Place("program.cpp", 12))
        source = Failure("source", "program.cpp:10: `~Pair` is here", Place("program.cpp", 10))
        elsewhere = Failure("recorder", never, Place("main.cpp", 12))
        # (the result, the line said of it)
        cases = [
            (Result("unit tests", "23 of 23 pass"), "  unit tests: 23 of 23 pass"),
            (
                Result("unit tests", "20 of 23 pass; first failing T", failed),
                "  unit tests: FAILED: 20 of 23 pass; first failing T",
            ),
            (
                Result("recorder", never, copied),
                f"  recorder: FAILED: {never} (at learn/rule-of-zero/program.cpp:12)",
            ),
            (Result("source", source.message, source), f"  source: FAILED: {source.message}"),
            (Result("recorder", never, elsewhere), f"  recorder: FAILED: {never}"),
        ]
        with tempfile.TemporaryDirectory() as folder, working_in(folder):
            copy = Path("learn/rule-of-zero")
            copy.mkdir(parents=True)
            (copy / "program.cpp").write_text("", encoding="utf-8")
            for result, line in cases:
                with self.subTest(line):
                    self.assertEqual(result_line(result, copy), line)


@contextlib.contextmanager
def working_in(folder):
    before = os.getcwd()
    os.chdir(folder)
    try:
        yield
    finally:
        os.chdir(before)


if __name__ == "__main__":
    unittest.main()
