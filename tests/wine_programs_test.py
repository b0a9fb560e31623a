#!/usr/bin/env python3
"""Under Wine, only Windows programs run: a host program started by Wine, as
CMake does for an executable target's command when it cross-compiles, starts a
Wine server of its own for the prefix, racing the one the tests share.

Usage: wine_programs_test.py CTEST BUILD_DIR WINE
"""

import json
import subprocess
import sys


def executed(command):
    """The program a test's command runs, and its arguments, past env's settings."""
    words = list(command)
    if words and words[0].endswith("env"):
        words.pop(0)
        while words and "=" in words[0]:
            words.pop(0)
    return words


def main(ctest, build, wine):
    listing = subprocess.run(
        [ctest, "--test-dir", build, "--show-only=json-v1"],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    tests = json.loads(listing)["tests"]
    wrong = []
    for test in tests:
        words = executed(test.get("command", []))
        if words and words[0] == wine:
            program = words[1] if len(words) > 1 else ""
            if not program.lower().endswith(".exe"):
                wrong.append(f"{test['name']}: {program}")
    if wrong:
        print("Host programs run under Wine:", *wrong, sep="\n  ")
        return 1
    under_wine = sum(1 for test in tests if executed(test.get("command", []))[:1] == [wine])
    print(f"{under_wine} of {len(tests)} tests run under Wine, each a Windows program")
    return 0 if under_wine else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
