"""FredPtr's members as an exercise's words name them, and where a learner's file
has each, however it is spelt."""

import unittest

from fredptr.exercises import members


class NamedTest(unittest.TestCase):
    def test_the_members_are_those_the_words_name_in_their_order(self):
        cases = [
            ("the copy constructor, FredPtr::FredPtr(const FredPtr& source)", ["copy constructor"]),
            (
                "the copy assignment, made one assignment by value, and a move constructor",
                ["copy assignment", "move constructor"],
            ),
            ("reset, FredPtr& FredPtr::reset(Fred* replacement)", ["reset"]),
            ("serviceAndEmpty", []),
            ("a class that needs no destructor", ["destructor"]),
        ]
        for words, named in cases:
            with self.subTest(words):
                self.assertEqual(members.named(words), named)


class ExercisedTest(unittest.TestCase):
    def test_the_member_a_test_exercises_comes_first_among_those_named(self):
        both = ["copy assignment", "move constructor"]
        # (the members named, the test, the member it is placed at)
        cases = [
            (both, "CopyAndSwapTest.AMoveTakesTheFredItself", "move constructor"),
            (both, "CopyAndSwapTest.AFailedCopyLeavesTheTargetAsItWas", "copy assignment"),
            (both, "CopyAndSwapTest.AGrowingVectorKeepsItsFreds", "move constructor"),
            (
                both,
                "EveryTargetAndSource/FredPtrAssignmentTest.TracesAndHoldsAsExpected/"
                "HoldingFromItself",
                "copy assignment",
            ),
            # The name before the suite's words; none named, the first named.
            (["copy constructor", "move constructor"], "CopyTest.AMove", "move constructor"),
            (both, "FredPtrTest.ServiceReachesTheFred", "copy assignment"),
            (["copy constructor"], "MoveTest.MovingAnOwnerCopiesItsFred", "copy constructor"),
            ([], "MoveTest.AMove", None),
        ]
        for named, test, first in cases:
            with self.subTest(test, named=named):
                exercised = members.exercised(named, test)
                self.assertEqual(sorted(exercised), sorted(named))
                self.assertEqual(exercised[:1], [first] if first else [])


class LineTest(unittest.TestCase):
    def test_a_member_is_found_at_its_line_past_comments_and_spellings(self):
        # (the member, the learner's text, the line it is at, or None; runnable)
        cases = [
            ("copy constructor", "\nFredPtr::FredPtr(const FredPtr& source) {}", 2, False),
            ("copy constructor", "FredPtr :: FredPtr ( FredPtr const &other ) {}", 1, False),
            (
                "copy constructor",
                "// FredPtr::FredPtr(const FredPtr&)\n/* FredPtr(const FredPtr&) */",
                None,
                False,
            ),
            ("copy constructor", "FredPtr::FredPtr(FredPtr&& source) {}", None, False),
            ("move constructor", "x\nFredPtr::FredPtr(FredPtr &&source) noexcept {}", 2, False),
            ("copy assignment", "FredPtr& FredPtr::operator = (FredPtr source) {}", 1, False),
            ("copy assignment", "bool operator==(const FredPtr&) const;", None, False),
            ("destructor", 'const char* s = "~FredPtr()";\nFredPtr::~FredPtr() {}', 2, False),
            # Deleted, it is declared, but no test runs it.
            ("copy constructor", "class FredPtr {\n  FredPtr(const FredPtr&) = delete;", 2, False),
            (
                "copy constructor",
                "class FredPtr {\n  FredPtr(const FredPtr&) = delete;",
                None,
                True,
            ),
            ("reset", "FredPtr& reset(Fred* replacement) noexcept;", 1, True),
        ]
        for member, text, line, runnable in cases:
            with self.subTest(text, member=member, runnable=runnable):
                self.assertEqual(members.line_of(member, text, runnable), line)


if __name__ == "__main__":
    unittest.main()
