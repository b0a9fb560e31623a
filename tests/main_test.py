#!/usr/bin/env python3
"""End-to-end tests of the demo program: its transcript and its pause.

Usage: main_test.py DEMO GOLDEN [--preload LIBRARY] [--wrapper "COMMAND ..."] [unittest options]
"""

import argparse
import fcntl
import os
import pty
import selectors
import shlex
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

DEMO: list[str] = []
GOLDEN = b""
# A library that, preloaded, makes the program's Nth allocation fail; None if
# this build cannot preload one.
PRELOAD = None
# Lines 1 to 13 of the transcript: everything before the program waits.
PROMPT_END = b"Enter a key to continue...\n"
# Long enough for a program under valgrind to start and reach the pause.
TIMEOUT = 60.0
# How long the program is watched for output it must not write while waiting.
QUIET_PERIOD = 0.5


def run_with_stdin(stdin_bytes=None, **popen_args):
    popen_args.setdefault("stdout", subprocess.PIPE)
    popen_args.setdefault("stderr", subprocess.PIPE)
    return subprocess.run(DEMO, input=stdin_bytes, timeout=TIMEOUT, check=False, **popen_args)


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


class RunningDemoCase(unittest.TestCase):
    """Drives a running demo through its pause."""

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


class PauseTest(RunningDemoCase):
    """Lines 1 to 13 are out before the program waits; the rest only after a line."""

    def test_pauses_on_a_pipe(self):
        process = self.start(stdin=subprocess.PIPE, stdout=subprocess.PIPE)

        def enter():
            process.stdin.write(b"\n")
            process.stdin.close()

        self.assert_pauses(process, process.stdout.fileno(), enter)
        self.assert_ends_cleanly(process)


class TerminalTest(RunningDemoCase):
    """On a terminal, the line typed at the pause stays with the program however long it is;
    a file keeps its unread rest for whoever reads it next."""

    # What is typed at the pause. The C library reads a terminal 1,024 bytes at
    # a time, so the longer lines are the ones whose rest would be left over.
    TYPED = {
        "Enter alone": b"\n",
        "1,023 characters": b"x" * 1023 + b"\n",
        "1,024 characters": b"x" * 1024 + b"\n",
        "4,000 characters": b"x" * 4000 + b"\n",
        "end of input on an empty line": bytes([termios.CEOF]),
    }

    def open_terminal(self):
        controller, terminal = pty.openpty()
        self.addCleanup(os.close, controller)
        self.addCleanup(os.close, terminal)
        # Keep the terminal from echoing input or turning "\n" into "\r\n",
        # so that what is read is exactly what the program wrote.
        attrs = termios.tcgetattr(terminal)
        attrs[1] &= ~termios.ONLCR
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(terminal, termios.TCSANOW, attrs)
        return controller, terminal

    def test_line_typed_at_the_pause_is_not_left_for_the_next_reader(self):
        for name, typed in self.TYPED.items():
            with self.subTest(name):
                controller, terminal = self.open_terminal()
                process = self.start(stdin=terminal, stdout=terminal)

                def type_line():
                    view = memoryview(typed)
                    while view:
                        view = view[os.write(controller, view):]

                self.assert_pauses(process, controller, type_line)
                self.assert_ends_cleanly(process)
                left = struct.unpack("i", fcntl.ioctl(terminal, termios.FIONREAD, b"\0" * 4))[0]
                self.assertEqual(left, 0, "bytes left in the terminal's input queue")

    def test_input_left_in_a_file_stays_for_the_next_reader(self):
        with tempfile.TemporaryFile() as stdin:
            stdin.write(b"x" * 100_000 + b"\n")
            stdin.seek(0)
            self.assertEqual(run_with_stdin(stdin=stdin).stdout, GOLDEN)
            self.assertLess(stdin.tell(), 100_000, "the program read the whole file")


class OutOfMemoryTest(unittest.TestCase):
    """Whichever Fred cannot be made, the owners made so far unwind and destroy theirs."""

    # The allocation that fails, in the order the scenario makes them, and all
    # that is then written on standard output.
    CASES = {
        1: [],  # q's Fred: nothing is made yet
        2: [  # r's Fred; q unwinds
            "Fred::ctor ID=0",
            "Fred::dtor ID=0",
        ],
        3: [  # the first Fred p is reset with; r and q unwind
            "Fred::ctor ID=0",
            "Fred::ctor ID=1",
            "Fred::dtor ID=1",
            "Fred::dtor ID=0",
        ],
        4: [  # the second Fred p is reset with; p is empty again
            "Fred::ctor ID=0",
            "Fred::ctor ID=1",
            "Fred::ctor ID=2",
            "Fred::dtor ID=2",
            "Fred::dtor ID=1",
            "Fred::dtor ID=0",
        ],
        5: [  # the copy in p = r, after p's old Fred has gone; p is left empty
            "Fred::ctor ID=0",
            "Fred::ctor ID=1",
            "Fred::ctor ID=2",
            "Fred::dtor ID=2",
            "Fred::ctor ID=3",
            "Fred::dtor ID=3",
            "Fred::dtor ID=1",
            "Fred::dtor ID=0",
        ],
        6: [  # the copy that s is made with; s never was, so r, q and p unwind
            "Fred::ctor ID=0",
            "Fred::ctor ID=1",
            "Fred::ctor ID=2",
            "Fred::dtor ID=2",
            "Fred::ctor ID=3",
            "Fred::dtor ID=3",
            "Fred::copy ctor ID=4",
            "Fred::dtor ID=1",
            "Fred::dtor ID=0",
            "Fred::dtor ID=4",
        ],
    }

    def run_failing(self, nth):
        env = dict(os.environ, LD_PRELOAD=PRELOAD, FREDPTR_TEST_FAILING_ALLOCATION=str(nth))
        return run_with_stdin(b"\n", env=env)

    def setUp(self):
        if PRELOAD is None:
            self.skipTest("no failing allocator can be preloaded into this build")

    def test_each_allocation_failing(self):
        for nth, lines in self.CASES.items():
            with self.subTest(allocation=nth):
                result = self.run_failing(nth)
                self.assertEqual(result.stdout.decode(), "".join(line + "\n" for line in lines))
                self.assertEqual(result.stderr, b"fredptr-demo: out of memory\n")
                self.assertEqual(result.returncode, 1)

    def test_allocator_is_really_preloaded(self):
        # A seventh allocation is never asked for, so this run is a normal one:
        # proof that the failures above came from the count, not from chance.
        result = self.run_failing(len(self.CASES) + 1)
        self.assertEqual((result.stdout, result.stderr, result.returncode), (GOLDEN, b"", 0))


class WriteErrorTest(RunningDemoCase):
    """A write that fails is said on standard error once the scenario has run to its end."""

    def assert_write_error(self, cause, **popen_args):
        process = self.start(stdin=subprocess.PIPE, **popen_args)
        time.sleep(QUIET_PERIOD)
        self.assertIsNone(process.poll(), "the program did not wait for a line")
        self.assert_reported(process, cause)

    def assert_reported(self, process, cause):
        _, stderr = process.communicate(b"\n", timeout=TIMEOUT)
        self.assertEqual(stderr, b"fredptr-demo: write error: " + cause + b"\n")
        self.assertEqual(process.returncode, 1)

    def pipe_without_reader(self):
        reader, writer = os.pipe()
        os.close(reader)
        self.addCleanup(os.close, writer)
        return writer

    def test_full_device(self):
        with open("/dev/full", "wb") as full:
            self.assert_write_error(b"No space left on device", stdout=full)

    def test_closed_stdout(self):
        self.assert_write_error(b"Bad file descriptor", preexec_fn=lambda: os.close(1))

    def test_pipe_without_reader_while_sigpipe_is_ignored(self):
        # Python ignores SIGPIPE; restore_signals=False passes that on.
        self.assert_write_error(b"Broken pipe", stdout=self.pipe_without_reader(),
                                restore_signals=False)

    def test_reader_leaving_at_the_pause_while_sigpipe_is_ignored(self):
        # Only the last three lines fail: those written as main's owners die.
        process = self.start(stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             restore_signals=False)
        read_until(process.stdout.fileno(), PROMPT_END, time.monotonic() + TIMEOUT)
        process.stdout.close()
        self.assert_reported(process, b"Broken pipe")

    def test_pipe_without_reader_ends_the_program_by_sigpipe(self):
        result = run_with_stdin(b"\n", stdout=self.pipe_without_reader(), restore_signals=True)
        self.assertEqual(result.returncode, -signal.SIGPIPE)


def main():
    global DEMO, GOLDEN, PRELOAD
    parser = argparse.ArgumentParser()
    parser.add_argument("demo")
    parser.add_argument("golden")
    parser.add_argument("--preload", help="the library that makes an allocation fail")
    parser.add_argument("--wrapper", default="", help="command to run the demo under")
    args, unittest_args = parser.parse_known_args()
    PRELOAD = args.preload
    DEMO = shlex.split(args.wrapper) + [args.demo]
    with open(args.golden, "rb") as golden:
        GOLDEN = golden.read()
    unittest.main(argv=[sys.argv[0]] + unittest_args, verbosity=2)


if __name__ == "__main__":
    main()
