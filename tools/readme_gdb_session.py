#!/usr/bin/env python3
"""Puts a real gdb session on the demo into docs/gdb.md, which the README links
to, between its markers: the commands are the ones the page's block lists after
`(gdb)`, and everything else is what gdb printed, with addresses and paths masked
where they vary.

The command's work is fredptr.gdb_session's; run it with --help for its usage."""

import sys

from fredptr.gdb_session import main

if __name__ == "__main__":
    sys.exit(main())
