#!/usr/bin/env python3
"""The gallery of mistakes, each checked against what its patched build shows now:
the patch still applies, the mistake still shows what examples/mistakes/
mistakes.toml says of it (FredPtr's unit tests fail, memcheck reports or not, the
recording's findings), and docs/mistakes.md, its picture and its page are what
the runs produce.

Environment: MISTAKES_BUILD, the debug build's folder; GDB, the gdb to run. Run by
CTest in the debug preset as mistakes.NAME, one test per mistake.
"""

import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))
import mistakes  # noqa: E402

BUILD = Path(os.environ.get("MISTAKES_BUILD", mistakes.ROOT / "build" / "debug"))
GDB = os.environ.get("GDB", "gdb")

MISTAKES = {entry["name"]: entry for entry in mistakes.mistakes()}


class GalleryTest(unittest.TestCase):
    def test_every_patch_has_its_entry_in_the_manifest(self):
        self.assertEqual(mistakes.patches(), sorted(MISTAKES))
        for name, entry in MISTAKES.items():
            self.assertTrue(entry["title"] and entry["rule"].strip(), name)


def check(test, name):
    reports, kinds = MISTAKES[name]["memcheck_reports"], set(MISTAKES[name]["findings"])
    result = mistakes.outcome(name, mistakes.build_folder(BUILD), GDB)
    test.assertTrue(result["failed"], f"{name}: no unit test of FredPtr catches it")
    test.assertEqual(result["memcheck"] is not None, reports, f"{name}: {result['memcheck']}")
    test.assertEqual({finding["kind"] for finding in result["record"]["findings"]}, kinds)
    differing = mistakes.differences(mistakes.files([result]), only=name)
    test.assertFalse(
        differing,
        "\n".join(differing)
        + f"\n{name}: docs/mistakes.md is not what the runs show; regenerate it "
        f"with {mistakes.REGENERATE}",
    )


for mistake in MISTAKES:
    setattr(
        GalleryTest,
        f"test_{mistake.replace('-', '_')}",
        lambda self, name=mistake: check(self, name),
    )


if __name__ == "__main__":
    unittest.main()
