"""Two records lined up step by step."""

import unittest

from fredptr.recording import compare


def run(source, *steps, findings=()):
    """A record of steps given as (line, printed lines), in main."""
    return {
        "source": {"path": "main.cpp", "text": source},
        "steps": [
            {"function": "main", "line": line, "printed": list(printed), "holders": {}}
            for line, printed in steps
        ],
        "findings": list(findings),
        "ended": {"how": "exited", "status": 0},
    }


class AlignTest(unittest.TestCase):
    def test_two_builds_of_one_source_are_lined_up_by_statement(self):
        patched = run("one source", (1, ["a"]), (2, ["b"]), (4, []), (5, ["d"]))
        correct = run("one source", (1, ["a"]), (3, ["c"]), (4, []), (5, ["e"]))
        pairs = compare.align(patched, correct)
        self.assertEqual(pairs, [(0, 0), (1, None), (None, 1), (2, 2), (3, 3)])
        # A statement only one of them ran differs, and so does one that prints otherwise.
        shown = [compare.differs(patched, correct, pair) for pair in pairs]
        self.assertEqual(shown, [False, True, True, False, True])
        self.assertEqual(compare.first_difference(patched, correct, pairs), 1)

    def test_two_sources_are_lined_up_by_what_they_print(self):
        mine = run("mine", (1, []), (2, ["made"]), (3, ["gone"]))
        theirs = run("theirs", (7, []), (8, []), (9, ["made"]), (10, []), (11, ["gone"]))
        pairs = compare.align(mine, theirs)
        self.assertEqual(pairs, [(0, 0), (None, 1), (1, 2), (None, 3), (2, 4)])
        # Steps that print nothing are no difference between two sources.
        self.assertIsNone(compare.first_difference(mine, theirs, pairs))
        self.assertFalse(any(compare.differs(mine, theirs, pair) for pair in pairs))

    def test_a_difference_at_the_first_step_is_told_from_none(self):
        first = run("one source", (1, ["a"]), (2, ["b"]))
        for other, expected in ((run("one source", (1, ["x"]), (2, ["b"])), 0), (first, None)):
            with self.subTest(expected=expected):
                pairs = compare.align(first, other)
                self.assertEqual(compare.first_difference(first, other, pairs), expected)

    def test_a_finding_on_one_side_only_is_a_difference(self):
        leak = {"kind": "leak", "step": 1, "fred": 0}
        patched = run("one source", (1, ["a"]), (2, []), findings=[leak])
        correct = run("one source", (1, ["a"]), (2, []))
        self.assertEqual(
            compare.first_difference(patched, correct, compare.align(patched, correct)), 1
        )


if __name__ == "__main__":
    unittest.main()
