#!/usr/bin/env python3
"""Checks gdb's pretty-printers for Fred and FredPtr on the real demo, stopped at
three points of its scenario.

Usage: gdb_printers_test.py GDB DEMO PRINTERS MAIN_CPP [unittest arguments]
(tests/settings.py says how every test script takes its settings.)
"""

import argparse
import subprocess
import tempfile
import unittest

import settings

GDB = DEMO = PRINTERS = MAIN_CPP = ""


def line_of(statement):
    """The line of main.cpp whose code is statement, so that the test follows the
    scenario as it moves."""
    with open(MAIN_CPP, encoding="utf-8") as source:
        for number, text in enumerate(source, 1):
            if text.split("//")[0].strip() == statement:
                return number
    raise LookupError(f"{statement!r} is not a line of {MAIN_CPP}")


def printed(statement, commands):
    """What gdb prints for each `print` among commands, run on the demo stopped at
    statement."""
    with tempfile.NamedTemporaryFile("w", suffix=".gdb") as script:
        script.write("set pagination off\nset confirm off\n")
        script.write(f"break main.cpp:{line_of(statement)}\nrun </dev/null >/dev/null\n")
        script.write("\n".join(commands) + "\nkill\n")
        script.flush()
        result = subprocess.run(
            [GDB, "-batch", "-nx", "-x", PRINTERS, "-x", script.name, DEMO],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=120,
            check=False,
        )
    values = [
        line.split(" = ", 1)[1]
        for line in result.stdout.splitlines()
        if line.startswith("$") and " = " in line
    ]
    return values, result.stdout + result.stderr


class PrettyPrinterTest(unittest.TestCase):
    def assert_printed(self, statement, commands, expected):
        values, transcript = printed(statement, commands)
        self.assertEqual(values, expected, transcript)

    def test_assignment_replaces_the_fred_an_owner_holds(self):
        # Before `p = r`, and after it: the same owner, a new Fred.
        self.assert_printed(
            "p = r;",
            ["print p", "print *p.m_ptr", "print r", "next", "print p", "print *p.m_ptr"],
            [
                "FredPtr holding Fred ID=3",
                "Fred ID=3",
                "FredPtr holding Fred ID=1",
                "FredPtr holding Fred ID=4",
                "Fred ID=4",
            ],
        )

    def test_an_owner_not_made_yet_never_claims_a_fred(self):
        # No Fred exists yet, so whatever the owners' memory holds is no Fred.
        values, transcript = printed(
            "FredPtr p(nullptr);", ["print p", "print q", "print r", "print s"]
        )
        self.assertEqual(len(values), 4, transcript)
        for value in values:
            self.assertFalse(value.startswith("FredPtr holding"), transcript)

    def test_an_owner_that_released_its_fred_is_empty(self):
        self.assert_printed(
            "delete released;",
            ["print q", "print *released", "print s"],
            ["FredPtr (empty)", "Fred ID=0", "FredPtr holding Fred ID=5"],
        )


def parser():
    parser = argparse.ArgumentParser()
    for name in ("gdb", "demo", "printers", "main_cpp"):
        parser.add_argument(name)
    return parser


def configure(args):
    global GDB, DEMO, PRINTERS, MAIN_CPP
    GDB, DEMO, PRINTERS, MAIN_CPP = args.gdb, args.demo, args.printers, args.main_cpp


def setUpModule():  # noqa: N802, the name unittest looks for
    if not GDB:
        settings.from_environment(parser(), configure)


if __name__ == "__main__":
    settings.main(parser(), configure, __name__)
