"""What a build that failed tells the learner, from made-up compiler output: no
compiler."""

import tempfile
import unittest
from pathlib import Path

from fredptr.exercises import building
from fredptr.exercises.manifest import OwnerExercise
from fredptr.exercises.verdicts import CannotCheck, Place
from fredptr.variants import build

MISSING_INCLUDE = """\
/learn/x/FredPtr.cpp: In constructor 'FredPtr::FredPtr(FredPtr&&)':
/learn/x/FredPtr.cpp:22:58: error: 'move' is not a member of 'std'
   22 | FredPtr::FredPtr(FredPtr&& source) noexcept : m_ptr(std::move(source.m_ptr)) {}
      |                                                          ^~~~
/learn/x/FredPtr.cpp:6:1: note: 'std::move' is defined in header '<utility>'; did you \
forget to '#include <utility>'?
    5 | #include <cassert>
  +++ |+#include <utility>
/learn/x/FredPtr.cpp:30:1: error: expected ';' before '}' token
"""
CANDIDATES = "f.cpp:3:5: error: no matching function for call to 'g(int)'\n" + "".join(
    f"f.cpp:{line}:6: note: candidate: 'void g(char{'*' * line})'\n" for line in range(1, 10)
)


def failed(said):
    return build.Built(None, tuple(build.parse_diagnostics(said)), None)


class BuildFailureTest(unittest.TestCase):
    def test_what_could_not_be_written_is_no_fault_of_the_learners(self):
        # (what a compiler, the assembler or the linker said, what the learner is told)
        cases = [
            ("/usr/bin/ld: final link failed: No space left on device\n", "free some space"),
            (
                "as: FredPtr.o: can't write 12 bytes to section .text: 'Disk quota exceeded'",
                "free some space",
            ),
            ("cc1plus: fatal error: FredPtr.s: Read-only file system\n", "a writable disk"),
        ]
        for said, told in cases:
            with self.subTest(said):
                linked = build.Linked(None, said)
                built = build.Built(None, (), linked, build.unwritten("", said))
                with self.assertRaisesRegex(CannotCheck, f"could not write what it makes.*{told}"):
                    building.failure_of(built, "FredPtr.cpp")
        undefined = "main.o: undefined reference to `FredPtr::reset(Fred*)'\n"
        self.assertIsNone(build.unwritten(undefined))

    def test_the_first_error_is_told_whole_with_its_notes(self):
        failure = building.failure_of(failed(MISSING_INCLUDE), "FredPtr.cpp")
        self.assertEqual(failure.place, Place("FredPtr.cpp", 22))
        self.assertEqual(
            failure.message.splitlines(),
            [
                "'move' is not a member of 'std'",
                "    note: FredPtr.cpp:6: 'std::move' is defined in header '<utility>'; "
                "did you forget to '#include <utility>'?",
            ],
        )

    def test_notes_past_a_few_are_counted_not_shown(self):
        lines = building.failure_of(failed(CANDIDATES), "f.cpp").message.splitlines()
        self.assertEqual(len(lines), 1 + building.NOTES + 1)
        self.assertEqual(lines[-1], f"    (and {9 - building.NOTES} notes more)")


class TestSourceFailureTest(unittest.TestCase):
    def test_a_static_assertion_of_the_tests_is_placed_at_the_member_under_repair(self):
        entry = OwnerExercise(
            name="non-copyable",
            edit="FredPtr.h",
            part="the copy constructor and copy assignment",
            keep="k",
            hint="h",
            start="",
            contract_tests=False,
            extra_tests="non-copyable.cpp",
        )
        test = entry.extra_tests_file
        said = f"{test}:9:15: error: static assertion failed: a copy must not compile\n"
        with tempfile.TemporaryDirectory() as folder:
            copy = Path(folder)
            (copy / "FredPtr.h").write_text("class FredPtr {\n  FredPtr(const FredPtr&);\n};\n")
            # The learner's folder may hold a file of the test's name: the program.
            (copy / test.name).write_text("int main() {}\n")
            # (what the compiler said, the place, the message)
            cases = [
                (
                    said,
                    Place("FredPtr.h", 2),
                    "exercises/tests/non-copyable.cpp:9, with the copy constructor you "
                    "repair: static assertion failed: a copy must not compile",
                ),
                (
                    f"{copy}/FredPtr.h:2:3: error: expected ';'\n",
                    Place("FredPtr.h", 2),
                    "expected ';'",
                ),
            ]
            for compiler_said, place, message in cases:
                with self.subTest(message):
                    built = failed(compiler_said)
                    failure = building.in_the_learners_files(
                        building.failure_of(built, "FredPtr.cpp"), built, entry, copy
                    )
                    self.assertEqual((failure.place, failure.message), (place, message))


if __name__ == "__main__":
    unittest.main()
