#!/usr/bin/env python3
"""The gallery of mistakes, each checked against what its patched build shows now:
the patch still applies, the mistake still shows what examples/mistakes/
mistakes.toml says of it (FredPtr's unit tests fail, memcheck reports or not, the
recording's findings), and docs/mistakes.md, its picture and its page are what
the runs produce.

Usage: mistakes_test.py --build DIR [--gdb GDB] [unittest arguments], where DIR
is the debug build's folder; run by CTest in the debug preset as mistakes.NAME,
one test per mistake. (tests/settings.py says how every test script takes its
settings.)
"""

import argparse
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import settings

from fredptr.gallery import runner as mistakes

BUILD = None
GDB = "gdb"


def parser():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--gdb", default="gdb")
    return parser


def configure(args):
    global BUILD, GDB
    BUILD, GDB = args.build, args.gdb


def setUpModule():  # noqa: N802, the name unittest looks for
    if BUILD is None:
        settings.from_environment(parser(), configure)


MISTAKES = {entry["name"]: entry for entry in mistakes.mistakes()}


class GalleryTest(unittest.TestCase):
    def test_every_patch_has_its_entry_in_the_manifest(self):
        self.assertEqual(mistakes.patches(), sorted(MISTAKES))
        for name, entry in MISTAKES.items():
            self.assertTrue(entry["title"] and entry["rule"].strip(), name)

    def test_a_mistake_is_tried_by_hand_in_the_build_folder_alone(self):
        before = subprocess.run(
            ["git", "status", "--porcelain"], cwd=mistakes.ROOT, capture_output=True, text=True
        ).stdout
        tried = subprocess.run(
            [sys.executable, str(mistakes.ROOT / "tools" / "mistakes.py"), str(BUILD), "--gdb", GDB]
            + ["--try", "reset-without-guard"],
            capture_output=True,
            text=True,
            check=False,
        )
        self.assertEqual(tried.returncode, 0, tried.stderr)
        self.assertIn("use after destroy: Fred", tried.stdout)
        self.assertIn("FredPtr's unit tests: 1 of", tried.stdout)
        page = mistakes.build_folder(BUILD) / "reset-without-guard" / "page.html"
        self.assertIn(page.as_uri(), tried.stdout)
        after = subprocess.run(
            ["git", "status", "--porcelain"], cwd=mistakes.ROOT, capture_output=True, text=True
        ).stdout
        self.assertEqual(after, before)

    def test_rule_of_zero(self):
        zero = mistakes.rule_of_zero(mistakes.build_folder(BUILD), GDB)
        recorded = zero["record"]
        self.assertEqual(recorded["findings"], [])
        self.assertTrue(all(life["destroyed"] is not None for life in recorded["freds"].values()))
        self.assertEqual(zero["static"], {"g++": [], "clang++": [], "clang-tidy": []})
        self.assert_as_committed(mistakes.files([], zero=zero), "rule-of-zero")

    def test_non_copyable(self):
        with tempfile.TemporaryDirectory() as scratch:
            errors = mistakes.non_copyable(Path(scratch), mistakes.build_folder(BUILD))
        for compiler in ("g++", "clang++"):
            # The demo's first copy assignment and copy are where the compiler stops it.
            self.assertEqual(
                [line.split(":")[1] for line in errors[compiler]["main.cpp"]], ["27", "28"]
            )
            self.assertTrue(errors[compiler]["FredPtrTest.cpp"], compiler)
        self.assert_as_committed(mistakes.files([], errors=errors), "non-copyable")

    def test_cost(self):
        root = mistakes.build_folder(BUILD)
        # Only the recordings count: the gallery's other runs are the mistake's test.
        results = [
            {"name": "copy-then-destroy", **mistakes.records("copy-then-destroy", root, GDB)}
        ]
        recorded = mistakes.cost_records(results, root, GDB)
        peaks = {
            name: mistakes.assignment_cost(record, mistakes.ASSIGNMENT)
            for name, record in recorded.items()
        }
        # Destroying first holds no more Freds than before; copying first one more.
        for name, extra in (
            ("destroy-first", 0),
            ("copy-then-destroy", 1),
            ("copy-and-swap", 1),
            ("standard-owners", 0),
        ):
            self.assertEqual(peaks[name]["peak"] - peaks[name]["before"], extra, name)
        self.assert_as_committed(mistakes.files([], cost=recorded), "cost")

    def assert_as_committed(self, written, name):
        differing = mistakes.differences(written, only=name)
        self.assertFalse(
            differing,
            "\n".join(differing) + f"\nregenerate docs/mistakes.md with {mistakes.REGENERATE}",
        )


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
    settings.main(parser(), configure, __name__)
