"""The page of a learner's run beside the solution's, on made-up records: the
solution's code is left out where the code is the answer."""

import tempfile
import unittest
from pathlib import Path

from fredptr.exercises import comparison

SOLUTION_CODE = "FredPtr second(first);"


def run(text, *steps):
    """A record of a program of that text, each step (line, its code, printed)."""
    return {
        "program": "program",
        "source": {"path": "program.cpp", "text": text},
        "steps": [
            {
                "function": "main",
                "line": line,
                "last_line": line,
                "code": code,
                "note": f"a note on {code}",
                "printed": list(printed),
                "events": [],
                "holders": {},
            }
            for line, code, printed in steps
        ],
        "freds": {},
        "findings": [],
        "warnings": [],
        "ended": {"how": "exited", "status": 0},
    }


class PageTest(unittest.TestCase):
    def test_the_solutions_code_is_shown_only_where_asked(self):
        mine = run("int main() { mine(); }\n", (1, "mine();", ["Fred::ctor ID=0"]))
        theirs = run(
            f"int main() {{\n    {SOLUTION_CODE}\n}}\n",
            (2, SOLUTION_CODE, ["Fred::ctor ID=0", "Fred::copy ctor ID=1"]),
        )
        for shown in (True, False):
            with self.subTest(solution_code=shown), tempfile.TemporaryDirectory() as folder:
                page = Path(folder) / "page.html"
                where = comparison.divergence(mine, theirs, page, "Yours", solution_code=shown)
                written = page.read_text(encoding="utf-8")
                self.assertIn("mine();", written)
                self.assertEqual(SOLUTION_CODE in written, shown)
                self.assertEqual(f"a note on {SOLUTION_CODE}" in written, shown)
                # Where the runs differ is the same either way.
                self.assertEqual((where.yours, where.solution), (0, 0))


if __name__ == "__main__":
    unittest.main()
