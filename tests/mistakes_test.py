#!/usr/bin/env python3
"""The gallery of mistakes, each checked against what its patched build shows now:
the patch still applies, the mistake still shows its fault (FredPtr's unit tests
fail, memcheck reports, the recording finds), and docs/mistakes.md, its picture
and its page are what the runs produce.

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

# What each mistake must show: whether memcheck reports on its program, and the
# kinds of finding the recording makes. Every one fails some unit test of FredPtr.
EXPECTED = {
    "shallow-copy": (True, {"shared", "double delete"}),
    "no-copy-assignment": (True, {"shared", "double delete"}),
    # Self-assignment only empties the owner: no tool sees a memory error, and the
    # recording sees the empty dereference that follows.
    "no-self-assignment-check": (False, {"empty dereference"}),
    "destructor-forgets-to-delete": (True, {"leak"}),
    "reset-without-guard": (True, {"use after destroy", "double delete"}),
    "move-keeps-its-source": (True, {"shared", "double delete"}),
    # The choice: the order changes, and nothing goes wrong.
    "copy-then-destroy": (False, set()),
}


class GalleryTest(unittest.TestCase):
    def test_every_patch_has_its_expectations_and_its_rule(self):
        self.assertEqual(sorted(mistakes.mistakes()), sorted(EXPECTED))
        for name in EXPECTED:
            self.assertTrue((mistakes.GALLERY / f"{name}.rule").is_file(), name)


def check(test, name):
    reports, kinds = EXPECTED[name]
    result = mistakes.outcome(name, BUILD / "examples" / "mistakes", GDB)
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


for mistake in EXPECTED:
    setattr(
        GalleryTest,
        f"test_{mistake.replace('-', '_')}",
        lambda self, name=mistake: check(self, name),
    )


if __name__ == "__main__":
    unittest.main()
