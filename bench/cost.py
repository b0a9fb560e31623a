#!/usr/bin/env python3
"""Prints what the demo costs beyond its floor, measured with valgrind.

Usage: cost.py DEMO FLOOR GOLDEN

The floor writes the same bytes with plain iostreams and no project code; both
programs must print the golden transcript, or the comparison means nothing.
Wall time for a process this short is noise, so the figures are callgrind's
instruction count and memcheck's heap summary, both repeatable. Targets: at
most 1% more instructions than the floor, and exactly one heap block of a
Fred's size more per Fred made. It fails only when the instructions exceed the
floor's by more than 2%, a block is left unfreed, or an output differs: it is a
benchmark, not a timed test.
"""

import os
import re
import subprocess
import sys
import tempfile

STDIN = b"\n"
# sizeof(Fred): one std::int32_t, as a static_assert in the tests pins it.
FRED_SIZE = 4
FREDS_MADE = 6
TARGET_RATIO = 1.01
FAIL_RATIO = 1.02


def valgrind(tool_args, program):
    result = subprocess.run(
        ["valgrind", *tool_args, program], input=STDIN, capture_output=True, check=True, timeout=300
    )
    return result.stderr.decode()


def number(pattern, text):
    match = re.search(pattern, text)
    if match is None:
        sys.exit(f"cost.py: valgrind printed no line matching {pattern!r}:\n{text}")
    return int(match.group(1).replace(",", ""))


def instructions(program):
    with tempfile.TemporaryDirectory() as scratch:
        report = valgrind(
            ["--tool=callgrind", f"--callgrind-out-file={os.path.join(scratch, 'out')}"], program
        )
    return number(r"Collected : (\d+)", report)


def heap(program):
    report = valgrind(["--tool=memcheck", "--leak-check=full"], program)
    blocks = number(r"total heap usage: ([\d,]+) allocs", report)
    freed = number(r"total heap usage: [\d,]+ allocs, ([\d,]+) frees", report)
    allocated = number(r"frees, ([\d,]+) bytes allocated", report)
    return blocks, allocated, blocks - freed


def output(program):
    return subprocess.run(
        [program], input=STDIN, capture_output=True, check=True, timeout=60
    ).stdout


def main():
    demo, floor, golden = sys.argv[1:4]
    with open(golden, "rb") as expected:
        transcript = expected.read()
    differing = [
        name
        for name, program in (("demo", demo), ("floor", floor))
        if output(program) != transcript
    ]

    demo_instructions, floor_instructions = instructions(demo), instructions(floor)
    ratio = demo_instructions / floor_instructions
    demo_blocks, demo_bytes, demo_unfreed = heap(demo)
    floor_blocks, floor_bytes, floor_unfreed = heap(floor)
    expected_blocks = floor_blocks + FREDS_MADE
    expected_bytes = floor_bytes + FREDS_MADE * FRED_SIZE

    print(f"{'':14}{'demo':>12}{'floor':>12}")
    print(
        f"{'instructions':14}{demo_instructions:>12,}{floor_instructions:>12,}"
        f"   ratio {ratio:.4f} (target <= {TARGET_RATIO}, fails > {FAIL_RATIO})"
    )
    print(
        f"{'heap blocks':14}{demo_blocks:>12,}{floor_blocks:>12,}"
        f"   target {expected_blocks:,}: the floor's + {FREDS_MADE} Freds"
    )
    print(
        f"{'heap bytes':14}{demo_bytes:>12,}{floor_bytes:>12,}"
        f"   target {expected_bytes:,}: + {FREDS_MADE} x {FRED_SIZE} bytes"
    )
    print(f"{'unfreed':14}{demo_unfreed:>12,}{floor_unfreed:>12,}")
    on_target = (
        ratio <= TARGET_RATIO and demo_blocks == expected_blocks and demo_bytes == expected_bytes
    )
    print("on target" if on_target else "off target")

    failures = [f"the {name}'s output is not {golden}" for name in differing]
    if ratio > FAIL_RATIO:
        failures.append(f"instruction ratio {ratio:.4f} exceeds {FAIL_RATIO}")
    if demo_unfreed or floor_unfreed:
        failures.append("heap blocks were left unfreed")
    for failure in failures:
        print(f"FAILED: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
