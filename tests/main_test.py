#!/usr/bin/env python3
"""End-to-end tests of the demo program: its transcript and its pause.

Usage: main_test.py DEMO GOLDEN [--wrapper "COMMAND ..."] [unittest options]
"""

import argparse
import os
import pty
import selectors
import shlex
import subprocess
import sys
import termios
import time
import unittest

DEMO: list[str] = []
GOLDEN = b""
# Lines 1 to 13 of the transcript: everything before the program waits.
PROMPT_END = b"Enter a key to continue...\n"
# Long enough for a program under valgrind to start and reach the pause.
TIMEOUT = 60.0
# How long the program is watched for output it must not write while waiting.
QUIET_PERIOD = 0.5


def run_with_stdin(stdin_bytes=None, **popen_args):
    return subprocess.run(DEMO, input=stdin_bytes, capture_output=True, timeout=TIMEOUT,
                          check=False, **popen_args)


def read_until(fd, marker, deadline):
    """Reads from fd until the data read ends with marker, or the deadline passes."""
    data = b""
    with selectors.DefaultSelector() as selector:
        selector.register(fd, selectors.EVENT_READ)
        while not data.endswith(marker):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not selector.select(remaining):
                break
            chunk = os.read(fd, 4096)
            if not chunk:
                break
            data += chunk
    return data


def is_readable(fd, seconds):
    with selectors.DefaultSelector() as selector:
        selector.register(fd, selectors.EVENT_READ)
        return bool(selector.select(seconds))


class TranscriptTest(unittest.TestCase):
    """Whatever standard input holds, the transcript is the same, byte for byte."""

    CASES = {
        "a line": b"hello\n",
        "an empty line": b"\n",
        "no newline at the end": b"hello",
        "end of input at once": b"",
        "a line far longer than the buffer": b"x" * 1_000_000 + b"\n",
        "binary bytes": bytes(range(256)) + b"\n",
        "many lines": b"one\ntwo\nthree\n" * 1000,
    }

    def assert_clean_run(self, result):
        self.assertEqual(result.stdout, GOLDEN)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_stdin_cases(self):
        for name, stdin_bytes in self.CASES.items():
            with self.subTest(name):
                self.assert_clean_run(run_with_stdin(stdin_bytes))

    def test_stdin_from_dev_null(self):
        self.assert_clean_run(run_with_stdin(stdin=subprocess.DEVNULL))

    def test_stdin_closed(self):
        self.assert_clean_run(run_with_stdin(preexec_fn=lambda: os.close(0)))


class PauseTest(unittest.TestCase):
    """Lines 1 to 13 are out before the program waits; the rest only after a line."""

    def assert_pauses(self, process, read_fd, enter_line):
        head = read_until(read_fd, PROMPT_END, time.monotonic() + TIMEOUT)
        self.assertEqual(head, GOLDEN[: GOLDEN.index(PROMPT_END) + len(PROMPT_END)])
        self.assertFalse(is_readable(read_fd, QUIET_PERIOD), "output before a line was entered")
        self.assertIsNone(process.poll(), "the program did not wait for a line")
        enter_line()
        tail = read_until(read_fd, b"Fred::dtor ID=4\n", time.monotonic() + TIMEOUT)
        self.assertEqual(head + tail, GOLDEN)

    def start(self, **popen_args):
        """Starts the demo; a failing test must not leave it waiting for input."""
        process = subprocess.Popen(DEMO, stderr=subprocess.PIPE, **popen_args)

        def stop():
            if process.poll() is None:
                process.kill()
            process.wait()
            for stream in (process.stdin, process.stdout, process.stderr):
                if stream is not None:
                    stream.close()

        self.addCleanup(stop)
        return process

    def assert_ends_cleanly(self, process):
        self.assertEqual(process.wait(timeout=TIMEOUT), 0)
        self.assertEqual(process.stderr.read(), b"")

    def test_pauses_on_a_pipe(self):
        process = self.start(stdin=subprocess.PIPE, stdout=subprocess.PIPE)

        def enter():
            process.stdin.write(b"\n")
            process.stdin.close()

        self.assert_pauses(process, process.stdout.fileno(), enter)
        self.assert_ends_cleanly(process)

    def test_pauses_on_a_terminal(self):
        controller, terminal = pty.openpty()
        self.addCleanup(os.close, controller)
        # Keep the terminal from echoing input or turning "\n" into "\r\n",
        # so that what is read is exactly what the program wrote.
        attrs = termios.tcgetattr(terminal)
        attrs[1] &= ~termios.ONLCR
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(terminal, termios.TCSANOW, attrs)
        try:
            process = self.start(stdin=terminal, stdout=terminal)
        finally:
            os.close(terminal)

        self.assert_pauses(process, controller, lambda: os.write(controller, b"\n"))
        self.assert_ends_cleanly(process)


def main():
    global DEMO, GOLDEN
    parser = argparse.ArgumentParser()
    parser.add_argument("demo")
    parser.add_argument("golden")
    parser.add_argument("--wrapper", default="", help="command to run the demo under")
    args, unittest_args = parser.parse_known_args()
    DEMO = shlex.split(args.wrapper) + [args.demo]
    with open(args.golden, "rb") as golden:
        GOLDEN = golden.read()
    unittest.main(argv=[sys.argv[0]] + unittest_args, verbosity=2)


if __name__ == "__main__":
    main()
