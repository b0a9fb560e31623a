#!/usr/bin/env python3
"""Exercises to fix, one at a time, checked by the project's own tests and the
recorder, in learn/ at the project's root: first FredPtrs that the gallery of
mistakes broke, to repair; then programs of a learner's on the correct FredPtr,
checked by properties (no findings, every Fred destroyed once, what the
exercise asks the program to print).

The command's work is fredptr.exercises.cli's; run it with --help for its usage."""

import sys

from fredptr.exercises.cli import command

if __name__ == "__main__":
    sys.exit(command())
