#!/usr/bin/env python3
"""Records who owns each Fred in a program built from this project's library, from the
real program under gdb, and shows it: the step table on the terminal, and on request
the record as JSON, the lifetime picture, a page to step through and the README's
listing and table. Nothing of them is drawn by hand.

The command's work is fredptr.recording.cli's; run it with --help for its usage."""

import sys

from fredptr.recording.cli import command

if __name__ == "__main__":
    sys.exit(command())
