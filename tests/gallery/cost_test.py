"""What a way of assigning costs, read from a record written by hand: the steps
that print the assignment's lines, and the Freds alive before and while they run."""

import unittest

from fredptr.gallery.cost import ASSIGNMENT, assignment_cost

DESTROYED, COPIED = ASSIGNMENT


def step(code, printed=(), events=()):
    return {"code": code, "printed": list(printed), "events": [{"event": e} for e in events]}


def record(*steps):
    return {
        "program": "demo",
        "steps": [
            step("FredPtr p(new Fred);", ["x"], ["made"]),
            step("FredPtr r(new Fred);", ["y"], ["made"]),
            *steps,
        ],
    }


class AssignmentCostTest(unittest.TestCase):
    def test_the_order_of_the_work_sets_the_peak(self):
        cases = [
            ("destroy first", [step("p = r;", [DESTROYED, COPIED], ["destroyed", "copied"])], 2),
            ("copy first", [step("p = r;", [COPIED, DESTROYED], ["copied", "destroyed"])], 3),
            (
                "over two statements",
                [step("q = p;", [COPIED], ["copied"]), step("}", [DESTROYED], ["destroyed"])],
                3,
            ),
        ]
        for what, work, peak in cases:
            with self.subTest(what):
                found = assignment_cost(record(*work, step("return 0;")))
                self.assertEqual(found["before"], 2)
                self.assertEqual(found["peak"], peak)
                self.assertEqual(found["codes"], [each["code"] for each in work])
                self.assertEqual(sorted(found["printed"]), sorted(ASSIGNMENT))

    def test_a_record_that_never_assigns_is_refused(self):
        with self.assertRaisesRegex(RuntimeError, "demo: nothing prints"):
            assignment_cost(record(step("p = r;", [DESTROYED], ["destroyed"])))


if __name__ == "__main__":
    unittest.main()
