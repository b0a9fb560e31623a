"""Runs the gallery of mistakes and writes docs/mistakes.md from what the runs show.

Each mistake is a patch in examples/mistakes/ and, where the demo's scenario
never reaches the fault, a program of its own (NAME.cpp); the gallery's manifest
there, mistakes.toml, gives each its title, the rule it breaks (the one
hand-written part) and what its runs must show. The debug preset builds the
patched owner into the demo, FredPtr's unit tests and that program, in
BUILD/examples/mistakes/NAME/. For each mistake this runs, on the patched build:

    the demo, against tests/golden/transcript.txt (where it runs the scenario);
    valgrind's memcheck, for its first report and where it points;
    every unit test of FredPtr, each in a process of its own, for those that fail;
    the recorder, for its findings, a picture and a page.

Usage:
    mistakes.py BUILD              rewrite docs/mistakes.md and docs/mistakes/
    mistakes.py BUILD --try NAME   build, run and record one mistake, in the build
                                   folder only, to see it by hand

tests/mistakes_test.py checks them against the runs.
"""

import argparse
from pathlib import Path

from ..recording import generated
from . import beyond, by_hand, manifest, render, runs


def main():
    gallery = manifest.shipped()
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", type=Path, help="the debug build's folder")
    parser.add_argument("--gdb", default="gdb")
    parser.add_argument(
        "--try",
        dest="one",
        metavar="NAME",
        choices=[entry.name for entry in gallery.mistakes] + list(gallery.beyond),
        help="build, run and record this mistake alone, and write nothing in the source tree",
    )
    args = parser.parse_args()
    if args.one:
        return by_hand.try_one(args.one, args.build, args.gdb)
    root = runs.build_folder(args.build)
    outcomes = {entry.name: runs.outcome(entry.name, root, args.gdb) for entry in gallery.mistakes}
    outcomes["rule-of-zero"] = beyond.rule_of_zero(root, args.gdb)
    outcomes["non-copyable"] = beyond.non_copyable(root)
    outcomes["cost"] = beyond.costs(root, args.gdb, outcomes["copy-then-destroy"])
    generated.write(render.files(gallery, outcomes))
    return 0
