"""The page of a learner's run beside the solution's, on made-up records: the
solution's code is left out where the code is the answer."""

import json
import tempfile
import unittest
from pathlib import Path
from unittest import mock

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


class SolutionRecordTest(unittest.TestCase):
    def test_a_kept_record_not_whole_is_made_again_and_kept_whole(self):
        recorded = run("int main() {}\n", (1, "}", []))
        with tempfile.TemporaryDirectory() as folder:
            program = Path(folder) / "program"
            program.with_name("program.parts").write_text("a.o\nb.o", encoding="utf-8")
            objects = Path(folder) / "objects"
            with mock.patch.object(comparison.launch, "record", return_value=recorded) as made:
                self.assertEqual(comparison.solution_record(program, objects, "gdb"), recorded)
                (kept,) = (objects / "records").iterdir()
                for damaged in ('{"program": "program", "sou', "[]"):
                    kept.write_text(damaged, encoding="utf-8")
                    self.assertEqual(comparison.solution_record(program, objects, "gdb"), recorded)
                    self.assertEqual(json.loads(kept.read_text(encoding="utf-8")), recorded)
                self.assertEqual(made.call_count, 3)
                comparison.solution_record(program, objects, "gdb")  # whole: kept as it is
                self.assertEqual(made.call_count, 3)


if __name__ == "__main__":
    unittest.main()
