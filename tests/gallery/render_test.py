"""The gallery's renderer on a saved outcome, reset-without-guard's as a run kept
it, and on that outcome changed where the Markdown takes another way: no gdb,
compiler or build."""

import copy
import unittest
from pathlib import Path

from fredptr.gallery import manifest, render, runs

GALLERY = manifest.shipped()
NAME = "reset-without-guard"
# As the gallery's runs save it in the build folder, BUILD/examples/mistakes/NAME/.
SAVED = runs.saved(Path(__file__).parent / NAME)
EXITED = {"how": "exited", "status": 0}
LEAK = "definitely lost: 4 bytes in 1 blocks"
LEAK_REPORT = "4 bytes in 1 blocks are definitely lost in loss record"
WARNED = {
    "g++": ["FredPtr.cpp:9: a [-Wextra]", "FredPtr.cpp:12: b [-Wextra]"],
    "clang++": ["FredPtr.cpp:9: c"],
    "clang-tidy": [],
}
STEP_THROUGH = (
    "  Step through it beside the correct program, lined up statement by statement: "
    f"[the page](mistakes/{NAME}.html); [the picture](mistakes/{NAME}.svg)."
)


def rendered(**changes):
    """docs/mistakes.md of the saved outcome alone, with changes to its keys."""
    return render.document(GALLERY, {NAME: dict(copy.deepcopy(SAVED), **changes)})


def ended(**how):
    return dict(copy.deepcopy(SAVED["record"]), ended=how)


def transcript(diff):
    return {"diff": diff, "ended": EXITED, "stderr": ""}


def lines_of(text):
    return text.splitlines()


class SavedOutcomeTest(unittest.TestCase):
    def test_its_row_says_what_each_tool_caught(self):
        title = GALLERY.mistake(NAME).title
        self.assertIn(
            f"| [{title}](#reset-without-the-guard-the-standards-unique_ptr-has-none-either) "
            "| nothing | nothing | nothing | Invalid read of size 4 "
            "| AddressSanitizer: heap-use-after-free | 1 of 23 fail "
            "| use after destroy, double delete |",
            lines_of(rendered()),
        )

    def test_its_section_gives_the_runs_in_order(self):
        text = rendered()
        section = text[text.index(f"## {GALLERY.mistake(NAME).title}\n") :]
        expected = [
            f"[`examples/mistakes/{NAME}.patch`](../examples/mistakes/{NAME}.patch); to try it "
            f"by hand, `python3 tools/mistakes.py build/debug --try {NAME}` builds, runs and "
            f"records it in the build folder alone. {GALLERY.mistake(NAME).rule}",
            "```diff",
            "--- a/src/FredPtr.cpp",
            "```",
            "The demo's scenario never shows this, so it runs a program of its own, "
            f"[`examples/mistakes/{NAME}.cpp`](../examples/mistakes/{NAME}.cpp), which prints:",
            "```",
            *SAVED["printed"]["lines"],
            "```",
            "It is killed by SIGABRT, after `free(): double free detected in tcache 2`.",
            "- **g++:** nothing.",
            "- **clang++:** nothing.",
            "- **clang-tidy:** nothing.",
            "- **memcheck:** `Invalid read of size 4`, at `Fred::service() const (Fred.cpp:18)`.",
            "- **AddressSanitizer:** `AddressSanitizer: heap-use-after-free`.",
            "- **FredPtr's unit tests:** 1 of 23 fail: `EveryOwnerAndArgument/FredPtrResetTest"
            ".TracesAndHoldsAsExpected/HoldingWithTheFredItHolds`.",
            # Steps count from 1 for the reader, from 0 in the record.
            "- **The recording:** use after destroy at step 3 (`p->service();`, line 8): Fred 0 "
            "is used after it was destroyed (service called); double delete at step 5 (`}`, "
            "line 10): Fred 0 is destroyed a second time.",
            "  Under the recorder the program ended by SIGABRT.",
            STEP_THROUGH,
        ]
        found = lines_of(section)
        position = 0
        for line in expected:
            self.assertIn(line, found[position:], f"not after line {position} of\n{section}")
            position += found[position:].index(line) + 1
        self.assertFalse(any(line.startswith(("index ", "diff --git")) for line in found))
        self.assertTrue(section.endswith(".svg).\n\n"))

    def test_each_way_a_run_can_go_is_told(self):
        title = GALLERY.mistake(NAME).title
        demo = {"program": None, "printed": None}
        # (what changed, the outcome's changed keys, a line the section then has,
        # what its row then has, a line the section no longer has)
        cases = [
            (
                "memcheck reports nothing",
                {"memcheck": None},
                "- **memcheck:** nothing to report.",
                "| nothing | AddressSanitizer: heap-use-after-free |",
                None,
            ),
            (
                "memcheck's leak alone",
                {"memcheck": {"report": LEAK_REPORT, "where": "main (main.cpp:9)", "lost": LEAK}},
                f"- **memcheck:** `{LEAK_REPORT}`, at `main (main.cpp:9)`; in all, `{LEAK}`.",
                f"| nothing | {LEAK} | AddressSanitizer",
                None,
            ),
            (
                "memcheck's error and a leak",
                {"memcheck": {"report": "Invalid read of size 4", "where": None, "lost": LEAK}},
                f"- **memcheck:** `Invalid read of size 4`; in all, `{LEAK}`.",
                f"| Invalid read of size 4; {LEAK} |",
                None,
            ),
            (
                "AddressSanitizer silent",
                {"sanitizer": None},
                "- **AddressSanitizer:** nothing.",
                "| Invalid read of size 4 | nothing | 1 of 23 fail |",
                None,
            ),
            (
                "no unit test fails",
                {"failed": []},
                "- **FredPtr's unit tests:** 0 of 23 fail. This is a gap in the suite.",
                "| 0 of 23 fail |",
                None,
            ),
            (
                "the compilers warn",
                {"static": WARNED},
                "- **g++:** `FredPtr.cpp:9: a [-Wextra]`; `FredPtr.cpp:12: b [-Wextra]`.",
                f"[{title}](#reset-without-the-guard-the-standards-unique_ptr-has-none-either) "
                "| `-Wextra` | `FredPtr.cpp:9: c` | nothing |",
                None,
            ),
            (
                "the program writes no error",
                {"printed": dict(SAVED["printed"], stderr="", ended=EXITED)},
                "It exits with status 0.",
                None,
                None,
            ),
            (
                "the recorded program exits cleanly",
                {"record": ended(how="exited", status=0)},
                STEP_THROUGH,
                None,
                "  Under the recorder the program ended by SIGABRT.",
            ),
            (
                "the recorded program exits with a failure",
                {"record": ended(how="exited", status=3)},
                "  Under the recorder the program exited with status 3.",
                None,
                None,
            ),
            (
                "the recording stops at its limit",
                {"record": ended(how="step limit", steps=2000)},
                "  Under the recorder the program stopped after 2000 steps.",
                None,
                None,
            ),
            (
                "the demo's transcript differs",
                dict(demo, transcript=transcript(["@@ -1 +1 @@", "-a", "+b"])),
                "The demo exits with status 0.",
                None,
                None,
            ),
            (
                "the demo's transcript is the golden one",
                dict(demo, transcript=transcript([])),
                "The transcript is the golden one; the demo exits with status 0.",
                None,
                "The demo exits with status 0.",
            ),
        ]
        for what, changes, line, cell, gone in cases:
            with self.subTest(what):
                found = lines_of(rendered(**changes))
                self.assertIn(line, found)
                if cell is not None:
                    self.assertIn(
                        cell, next(row for row in found if row.startswith(f"| [{title}]"))
                    )
                if gone is not None:
                    self.assertNotIn(gone, found)


class PartsTest(unittest.TestCase):
    def test_one_outcomes_part_is_its_row_and_section_alone(self):
        other = "shallow-copy"
        text = render.document(GALLERY, {NAME: SAVED, other: dict(SAVED, name=other)})
        part = render.parts(GALLERY, text, NAME)
        self.assertEqual(part.count(f"| [{GALLERY.mistake(NAME).title}]"), 1)
        self.assertIn(f"## {GALLERY.mistake(NAME).title}\n", part)
        self.assertNotIn(GALLERY.mistake(other).title, part)
        self.assertEqual(render.parts(GALLERY, text, "rule-of-zero"), "")

    def test_the_pages_are_written_for_each_recorded_outcome(self):
        written = render.files(GALLERY, {NAME: SAVED})
        self.assertEqual(
            sorted(path.relative_to(render.ROOT).as_posix() for path in written),
            ["docs/mistakes.md", f"docs/mistakes/{NAME}.html", f"docs/mistakes/{NAME}.svg"],
        )
        # Read back from JSON, the record still knows who held each Fred.
        self.assertIn("held by p from step 1", written[render.DOCS / "mistakes" / f"{NAME}.svg"])


class CompilerErrorsTest(unittest.TestCase):
    def test_a_files_errors_are_counted_where_they_are(self):
        # A failed template instantiation reports in the header that defines it:
        # those errors are not the file's own.
        for found, told in (
            (["T.cpp:3: a", "T.cpp:9: b"], "2 errors in `T.cpp`"),
            (
                ["T.cpp:3: a", "optional:8: b", "optional:7: c", "T.cpp:9: d", "vector:1: e"],
                "2 errors in `T.cpp` and 2 in `optional`, 1 in `vector`, which it includes",
            ),
        ):
            self.assertEqual(render.errors_in("T.cpp", found), told)


class CostTest(unittest.TestCase):
    def test_each_choice_is_a_row_in_the_manifests_order(self):
        found = {
            entry.name: {"codes": ["p = r;"], "printed": ["x", "y"], "before": 3, "peak": 3 + n}
            for n, entry in enumerate(GALLERY.costs)
        }
        text = render.document(GALLERY, {"cost": found})
        rows = [line for line in lines_of(text) if line.startswith("| ") and "`p = r;`" in line]
        self.assertEqual(
            rows,
            [
                f"| {entry.title} | {entry.guarantee} | `p = r;` | `x`<br>`y` | 3, {3 + n} |"
                for n, entry in enumerate(GALLERY.costs)
            ],
        )


if __name__ == "__main__":
    unittest.main()
