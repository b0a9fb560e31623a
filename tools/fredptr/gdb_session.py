#!/usr/bin/env python3
"""Puts a real gdb session on the demo into docs/gdb.md, which the README links
to, between its markers: the commands are the ones the page's block lists after
`(gdb)`, and everything else is what gdb printed, with addresses and paths masked
where they vary.

Usage: readme_gdb_session.py PROGRAM [--readme docs/gdb.md] [--check] [--gdb GDB]
"""

import argparse
import os
import re
import subprocess
import sys
from pathlib import Path

from .recording import generated

ROOT = Path(__file__).resolve().parents[2]
PRINTERS = ROOT / "tools" / "gdb" / "fredptr_printers.py"
# The page's markers around the session: its name, and this tool's.
MARKED = {"name": "gdb session", "tool": "tools/readme_gdb_session.py"}
ADDRESS = re.compile(r"0x[0-9a-f]+")
# gdb's own chatter about threads and the end of the session, which varies and
# teaches nothing.
NOISE = re.compile(r"^(\[Thread |Using host libthread_db|\[Inferior |\+kill|Kill the program)")


def session(program, commands, gdb):
    """The session as gdb prints it, with each command, which `set trace-commands`
    echoes after a "+", shown after gdb's prompt."""
    command = [gdb, "-batch", "-nx", "-x", str(PRINTERS), "-ex", "set trace-commands on"]
    for line in commands:
        command += ["-ex", line]
    result = subprocess.run(
        command + ["-ex", "kill", "--args", program],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
        timeout=120,
        check=False,
    )
    if result.returncode != 0:
        sys.exit(f"readme_gdb_session.py: gdb failed:\n{result.stdout}")
    lines = []
    for line in result.stdout.splitlines():
        if NOISE.match(line):
            continue
        lines.append("(gdb) " + line[1:] if line.startswith("+") else line)
    text = "\n".join(lines).replace(str(ROOT) + os.sep, "") + "\n"
    return ADDRESS.sub("0x…", text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("--readme", default=str(ROOT / "docs" / "gdb.md"))
    parser.add_argument(
        "--check",
        action="store_true",
        help="write nothing; fail if the page's session is not this one",
    )
    parser.add_argument("--gdb", default="gdb")
    args = parser.parse_args()
    readme_path = Path(args.readme)
    text = readme_path.read_text(encoding="utf-8")
    start, end = generated.marked_span(text, **MARKED)
    commands = [
        line[len("(gdb) ") :] for line in text[start:end].splitlines() if line.startswith("(gdb) ")
    ]
    block = "```text\n" + session(args.program, commands, args.gdb) + "```\n"
    new_text = generated.replace_between_markers(text, content=block, **MARKED)
    if args.check:
        difference = generated.difference(readme_path, text, new_text)
        if difference:
            print(
                f"The gdb session of docs/gdb.md is not what gdb prints now:\n{difference}\n"
                "Regenerate it with: cmake --build --preset debug --target ownership"
            )
            return 1
        print("the gdb session of docs/gdb.md is what gdb prints")
        return 0
    generated.write({readme_path: new_text})
    return 0
