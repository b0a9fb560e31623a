#!/usr/bin/env python3
"""Runs the gallery of mistakes and writes docs/mistakes.md from what the runs show.

The command's work is fredptr.gallery.cli's; run it with --help for its usage."""

import sys

from fredptr.gallery.cli import main

if __name__ == "__main__":
    sys.exit(main())
