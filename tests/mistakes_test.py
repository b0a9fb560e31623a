#!/usr/bin/env python3
"""The gallery of mistakes, each checked against what its patched build shows now:
the patch still applies, the mistake still shows what examples/mistakes/
mistakes.toml says of it (FredPtr's unit tests fail, memcheck reports or not, the
recording's findings), and its row and section of docs/mistakes.md, its picture
and its page are what its saved outcome renders.

Usage: mistakes_test.py --build DIR [--gdb GDB] [unittest arguments], where DIR
is the debug build's folder; run by CTest in the debug preset as mistakes.NAME,
one test per mistake. (tests/settings.py says how every test script takes its
settings.) The renderer and the manifest are tested without a build in
tests/gallery/.
"""

import argparse
import subprocess
import sys
import unittest
from pathlib import Path

import settings

from fredptr.gallery import beyond, cost, manifest, render, runs

BUILD = None
GDB = "gdb"
GALLERY = manifest.shipped()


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


def root():
    return runs.build_folder(BUILD)


class GalleryTest(unittest.TestCase):
    def test_a_mistake_is_tried_by_hand_in_the_build_folder_alone(self):
        before = git_status()
        tried = subprocess.run(
            [sys.executable, str(manifest.ROOT / "tools" / "mistakes.py"), str(BUILD)]
            + ["--gdb", GDB, "--try", "reset-without-guard"],
            capture_output=True,
            text=True,
            check=False,
        )
        self.assertEqual(tried.returncode, 0, tried.stderr)
        self.assertIn("use after destroy: Fred", tried.stdout)
        self.assertIn("FredPtr's unit tests: 1 of", tried.stdout)
        page = root() / "reset-without-guard" / "page.html"
        self.assertIn(page.as_uri(), tried.stdout)
        self.assertEqual(git_status(), before)

    def test_rule_of_zero(self):
        zero = beyond.rule_of_zero(root(), GDB)
        recorded = zero["record"]
        self.assertEqual(recorded["findings"], [])
        self.assertTrue(all(life["destroyed"] is not None for life in recorded["freds"].values()))
        self.assertEqual(zero["static"], {"g++": [], "clang++": [], "clang-tidy": []})
        self.assert_renders_as_committed("rule-of-zero")

    def test_non_copyable(self):
        errors = beyond.non_copyable(root())
        for compiler in ("g++", "clang++"):
            # The demo's first copy assignment and copy are where the compiler stops it.
            self.assertEqual(
                [line.split(":")[1] for line in errors[compiler]["main.cpp"]], ["27", "28"]
            )
            self.assertTrue(errors[compiler]["FredPtrTest.cpp"], compiler)
        self.assert_renders_as_committed("non-copyable")

    def test_cost(self):
        # Only the recordings count: the gallery's other runs are the mistake's test.
        found = beyond.costs(root(), GDB, runs.records("copy-then-destroy", root(), GDB))
        # Destroying first holds no more Freds than before; copying first one more.
        for name, extra in (
            ("destroy-first", 0),
            ("copy-then-destroy", 1),
            ("copy-and-swap", 1),
            ("standard-owners", 0),
        ):
            self.assertEqual(found[name]["peak"] - found[name]["before"], extra, name)
            self.assertEqual(sorted(found[name]["printed"]), sorted(cost.ASSIGNMENT), name)
        self.assert_renders_as_committed("cost")

    def assert_renders_as_committed(self, name):
        """The outcome name saved in the build folder renders its part of the
        gallery as committed."""
        written = render.files(GALLERY, {name: runs.saved(root() / name)})
        differing = render.differences(GALLERY, written, only=name)
        self.assertFalse(
            differing,
            "\n".join(differing)
            + f"\n{name}: the gallery is not what the runs show; regenerate it with "
            + render.REGENERATE,
        )


def git_status():
    return subprocess.run(
        ["git", "status", "--porcelain"], cwd=manifest.ROOT, capture_output=True, text=True
    ).stdout


def check(test, entry):
    ran = runs.outcome(entry.name, root(), GDB)
    test.assertTrue(ran["failed"], f"{entry.name}: no unit test of FredPtr catches it")
    test.assertEqual(
        ran["memcheck"] is not None, entry.memcheck_reports, f"{entry.name}: {ran['memcheck']}"
    )
    test.assertEqual(
        {finding["kind"] for finding in ran["record"]["findings"]}, set(entry.findings)
    )
    test.assert_renders_as_committed(entry.name)


for mistake in GALLERY.mistakes:
    setattr(
        GalleryTest,
        f"test_{mistake.name.replace('-', '_')}",
        lambda self, entry=mistake: check(self, entry),
    )


if __name__ == "__main__":
    settings.main(parser(), configure, __name__)
