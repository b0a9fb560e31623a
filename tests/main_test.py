#!/usr/bin/env python3
"""End-to-end tests of the demo program: its transcript, its pause and its failures.

Usage: main_test.py DEMO GOLDEN [--windows] [--preload LIBRARY] [--wrapper=ARGUMENT ...]
                    [unittest options]
   or: FREDPTR_TEST_ARGS="DEMO GOLDEN ..." python3 -m unittest main_test
   or: main_test.py --list     every test case's name, separated by semicolons
(tests/settings.py says how every test script takes its settings.)

Each --wrapper=ARGUMENT adds one argument, in order, to a command the demo is run under.
"""

import argparse
import difflib
import os
import queue
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import settings

DEMO: list[str] = []
GOLDEN = b""
# The program is built for Windows, whose text-mode output ends lines with
# "\r\n", and which has no POSIX terminal, signals or preloading.
WINDOWS = False
# A library that, preloaded, makes the program's Nth allocation fail; None if
# this build cannot preload one.
PRELOAD = None
# Whether the demo runs under another program, such as valgrind or Wine, whose
# own needs would count against any limit a test sets.
WRAPPED = False
# Long enough for a program under valgrind to start and reach the pause.
TIMEOUT = 60.0
# Where the system cannot say that the program is waiting for input (a Windows
# program under Wine), how long it is watched for output it must not write.
QUIET_PERIOD = 0.5


def golden_lines():
    return GOLDEN.splitlines(keepends=True)


def prompt_index():
    """Where the prompt is in the transcript: the one line that is neither a trace
    line nor empty. Everything up to it is out before the program waits."""
    return next(
        index
        for index, line in enumerate(golden_lines())
        if line.strip() and not line.startswith(b"Fred::")
    )


def prompt_line():
    return golden_lines()[prompt_index()]


def unix_lines(output):
    """The program's output with the platform's line ends made "\\n"."""
    return output.replace(b"\r\n", b"\n") if WINDOWS else output


def run_with_stdin(stdin_bytes=None, **popen_args):
    popen_args.setdefault("stdout", subprocess.PIPE)
    popen_args.setdefault("stderr", subprocess.PIPE)
    result = subprocess.run(DEMO, input=stdin_bytes, timeout=TIMEOUT, check=False, **popen_args)
    if result.stdout is not None:
        result.stdout = unix_lines(result.stdout)
    if result.stderr is not None:
        result.stderr = unix_lines(result.stderr)
    return result


def skip_on_windows(test, needs):
    if WINDOWS:
        test.skipTest(f"needs {needs}, which a Windows program does not have")


def skip_unless_posix_host(test, needs):
    if os.name != "posix":
        test.skipTest(f"needs {needs}, which this host does not have")


def write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view) :]


# pty, termios and fcntl are imported where they are used: other hosts have none.
def open_terminal(test):
    """A pseudo-terminal, closed when the test ends: its controller and its terminal.
    It neither echoes input nor turns "\\n" into "\\r\\n", so that what is read from
    the controller is exactly what the program wrote."""
    import pty
    import termios

    controller, terminal = pty.openpty()
    test.addCleanup(os.close, controller)
    test.addCleanup(os.close, terminal)
    attrs = termios.tcgetattr(terminal)
    attrs[1] &= ~termios.ONLCR
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(terminal, termios.TCSANOW, attrs)
    return controller, terminal


def unread_input(terminal):
    """How many bytes are queued in a terminal's input, not yet read by anyone."""
    import fcntl
    import termios

    return struct.unpack("i", fcntl.ioctl(terminal, termios.FIONREAD, b"\0" * 4))[0]


class DemoTestCase(unittest.TestCase):
    """Output that differs from what was expected is shown as a diff of its lines,
    expected against actual, rather than as two truncated byte strings."""

    MOST_DIFF_LINES = 200

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.addTypeEqualityFunc(bytes, self.assert_lines_equal)

    def assert_lines_equal(self, actual, expected, msg=None):
        if actual == expected:
            return

        def lines(output):
            return output.decode(errors="backslashreplace").splitlines(keepends=True)

        diff = list(difflib.unified_diff(lines(expected), lines(actual), "expected", "actual"))
        if len(diff) > self.MOST_DIFF_LINES:
            diff = diff[: self.MOST_DIFF_LINES] + ["... (the rest of the diff is left out)\n"]
        # A line that differs only at its end, such as a missing newline, shows as such.
        text = "".join(line if line.endswith("\n") else line + "\\ no newline\n" for line in diff)
        self.fail(self._formatMessage(msg, "output differs:\n" + text))


class OutputReader:
    """Reads a file descriptor on a thread of its own, so that waiting for output
    can time out on any platform, pipes on Windows included."""

    def __init__(self, fd):
        self._chunks = queue.Queue()
        self._raw = b""
        self._taken = 0  # how much of the transcript read_until has returned
        threading.Thread(target=self._read, args=(fd,), daemon=True).start()

    def _read(self, fd):
        while True:
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # a terminal's controller, once the terminal is gone
                chunk = b""
            self._chunks.put(chunk)
            if not chunk:
                return

    def _unread(self):
        return unix_lines(self._raw)[self._taken :]

    def _receive(self, seconds):
        """Waits up to seconds for more output; False if none came."""
        try:
            chunk = self._chunks.get(timeout=max(0.0, seconds))
        except queue.Empty:
            return False
        self._raw += chunk
        return bool(chunk)

    def read_until(self, marker):
        """The output up to and including marker, or all that came before the timeout."""
        deadline = time.monotonic() + TIMEOUT
        while marker not in self._unread() and self._receive(deadline - time.monotonic()):
            pass
        unread = self._unread()
        end = unread.find(marker)
        taken = unread if end < 0 else unread[: end + len(marker)]
        self._taken += len(taken)
        return taken

    def is_quiet(self, seconds):
        return not self._unread() and not self._receive(seconds)


class TranscriptTest(DemoTestCase):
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
        skip_unless_posix_host(self, "a descriptor closed before the program starts")
        self.assert_clean_run(run_with_stdin(preexec_fn=lambda: os.close(0)))

    def test_input_left_in_a_file_stays_for_the_next_reader(self):
        with tempfile.TemporaryFile() as stdin:
            stdin.write(b"x" * 100_000 + b"\n")
            stdin.seek(0)
            self.assertEqual(run_with_stdin(stdin=stdin).stdout, GOLDEN)
            self.assertLess(stdin.tell(), 100_000, "the program read the whole file")


class RunningDemoCase(DemoTestCase):
    """Drives a running demo through its pause."""

    def assert_pauses(self, process, output, enter_line):
        head = output.read_until(prompt_line())
        self.assertEqual(head, b"".join(golden_lines()[: prompt_index() + 1]))
        self.wait_until_reading_input(process)
        self.assertTrue(output.is_quiet(0.05), "output before a line was entered")
        enter_line()
        tail = output.read_until(golden_lines()[-1])
        self.assertEqual(head + tail, GOLDEN)

    def wait_until_reading_input(self, process):
        """Returns once the program is blocked reading its standard input, as Linux's
        /proc shows it: a read (system call 0) of descriptor 0. Where /proc cannot
        say, it waits for a quiet period instead."""
        syscall = f"/proc/{process.pid}/syscall"
        if WINDOWS or not os.path.exists(syscall):
            time.sleep(QUIET_PERIOD)
        else:
            deadline = time.monotonic() + TIMEOUT
            while True:
                self.assertIsNone(process.poll(), "the program did not wait for a line")
                with open(syscall, encoding="ascii") as state:
                    fields = state.read().split()
                if fields[:2] == ["0", "0x0"]:
                    break
                self.assertLess(time.monotonic(), deadline, "the program never read its input")
                time.sleep(0.005)
        self.assertIsNone(process.poll(), "the program did not wait for a line")

    def start(self, prefix=(), **popen_args):
        """Starts the demo, under the prefix command if any; a failing test must not
        leave it waiting for input."""
        process = subprocess.Popen([*prefix, *DEMO], stderr=subprocess.PIPE, **popen_args)

        def stop():
            if process.poll() is None:
                process.kill()
            process.wait()
            for stream in (process.stdin, process.stdout, process.stderr):
                if stream is not None:
                    stream.close()

        self.addCleanup(stop)
        return process

    def read_until_prompt(self, read):
        """Reads with read() until the prompt is out. Read here, not on an
        OutputReader's thread: a read still waiting would keep the output open after
        the test closes it. A terminal's line ends are "\\r\\n", as a Windows
        program's are."""
        head = b""
        while not head.replace(b"\r\n", b"\n").endswith(prompt_line()):
            chunk = read()
            self.assertTrue(chunk, "the program ended before its prompt")
            head += chunk
        return head

    def assert_ends_cleanly(self, process):
        self.assertEqual(process.wait(timeout=TIMEOUT), 0)
        self.assertEqual(process.stderr.read(), b"")


class PauseTest(RunningDemoCase):
    """Lines 1 to 13 are out before the program waits, and the rest only once a line is
    entered, on a pipe as on a terminal. On a terminal the line stays with the program
    however long it is."""

    # What is typed at the pause. The C library reads a terminal 1,024 bytes at
    # a time, so the longer lines are the ones whose rest would be left over.
    TYPED = {
        "Enter alone": b"\n",
        "1,023 characters": b"x" * 1023 + b"\n",
        "1,024 characters": b"x" * 1024 + b"\n",
        "4,000 characters": b"x" * 4000 + b"\n",
        "end of input on an empty line": b"\x04",  # Ctrl-D, on a terminal
    }

    def test_pauses_on_a_pipe(self):
        for name, typed in self.TYPED.items():
            with self.subTest(name):
                process = self.start(stdin=subprocess.PIPE, stdout=subprocess.PIPE)

                def enter():
                    # A pipe has no Ctrl-D: its end of input is its close.
                    process.stdin.write(typed.replace(b"\x04", b""))
                    process.stdin.close()

                self.assert_pauses(process, OutputReader(process.stdout.fileno()), enter)
                self.assert_ends_cleanly(process)

    def test_pauses_on_a_terminal_and_leaves_nothing_typed_for_the_next_reader(self):
        skip_unless_posix_host(self, "a pseudo-terminal")
        skip_on_windows(self, "a POSIX terminal")
        for name, typed in self.TYPED.items():
            with self.subTest(name):
                controller, terminal = open_terminal(self)
                process = self.start(stdin=terminal, stdout=terminal)
                self.assert_pauses(
                    process, OutputReader(controller), lambda: write_all(controller, typed)
                )
                self.assert_ends_cleanly(process)
                self.assertEqual(
                    unread_input(terminal), 0, "bytes left in the terminal's input queue"
                )

    def test_what_is_typed_after_the_end_of_input_stays_for_the_next_reader(self):
        # After Ctrl-D at an empty line the read has taken nothing of the program's
        # own, so nothing is discarded: the next line typed is the next reader's.
        skip_unless_posix_host(self, "a pseudo-terminal")
        skip_on_windows(self, "a POSIX terminal")
        after = b"typed after the end of input\n"
        controller, terminal = open_terminal(self)
        process = self.start(stdin=terminal, stdout=terminal)
        self.assert_pauses(
            process, OutputReader(controller), lambda: write_all(controller, b"\x04" + after)
        )
        self.assert_ends_cleanly(process)
        self.assertEqual(unread_input(terminal), len(after))


class BackgroundJobTest(DemoTestCase):
    """Started as a background job of a terminal's session, with the terminal's signals
    ignored as some shells and job wrappers ignore them, the program reads nothing from
    the terminal, and so discards nothing that was typed there for the foreground."""

    # Run as the terminal's session leader, in the foreground: starts the command in
    # its argv[2:] in a process group of its own, in the background, with the signals
    # named in argv[1] ignored, and exits as it does, or with a message if it stops.
    LEADER = r"""
import fcntl, os, signal, sys, termios
fcntl.ioctl(0, termios.TIOCSCTTY, 0)
pid = os.fork()
if pid == 0:
    try:
        os.setpgid(0, 0)
        for name in sys.argv[1].split(","):
            signal.signal(getattr(signal, name), signal.SIG_IGN)
        os.execvp(sys.argv[2], sys.argv[2:])
    finally:
        os._exit(127)
_, status = os.waitpid(pid, os.WUNTRACED)
if os.WIFSTOPPED(status):
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    sys.exit("stopped by " + signal.Signals(os.WSTOPSIG(status)).name)
sys.exit(os.waitstatus_to_exitcode(status))
"""
    TYPED_FOR_THE_FOREGROUND = b"typed for the shell\n"
    IGNORED = {
        "SIGTTIN and SIGTTOU ignored": "SIGTTIN,SIGTTOU",
        "only SIGTTIN ignored": "SIGTTIN",
    }

    def setUp(self):
        skip_unless_posix_host(self, "a pseudo-terminal")
        skip_on_windows(self, "a POSIX terminal")

    def test_typed_input_stays_for_the_foreground(self):
        for name, ignored in self.IGNORED.items():
            with self.subTest(name):
                controller, terminal = open_terminal(self)
                write_all(controller, self.TYPED_FOR_THE_FOREGROUND)
                result = subprocess.run(
                    [sys.executable, "-c", self.LEADER, ignored] + DEMO,
                    stdin=terminal,
                    capture_output=True,
                    start_new_session=True,
                    timeout=TIMEOUT,
                    check=False,
                )
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, GOLDEN)
                self.assertEqual(
                    unread_input(terminal),
                    len(self.TYPED_FOR_THE_FOREGROUND),
                    "input typed for the foreground was discarded",
                )


class OutOfMemoryTest(DemoTestCase):
    """Whichever Fred cannot be made, the owners made so far unwind and destroy theirs."""

    # The allocation that fails, in the order the scenario makes them, and the
    # identifiers of the Freds that the owners made so far then destroy as they
    # unwind, in reverse order. What is out before the failure is the transcript up
    # to the line the failed Fred would have printed.
    CASES = {
        1: [],  # q's Fred: nothing is made yet
        2: [0],  # r's Fred; q unwinds
        3: [1, 0],  # the first Fred p is reset with; r and q unwind
        4: [1, 0],  # the second Fred p is reset with; p is empty again
        5: [1, 0],  # the copy in p = r, after p's old Fred has gone; p is left empty
        6: [1, 0, 4],  # the copy s is made with; s never was, so r, q and p unwind
    }

    @staticmethod
    def lines_before(nth):
        """How many of the transcript's lines come before its nth construction."""
        made = [
            index
            for index, line in enumerate(golden_lines())
            if line.startswith((b"Fred::ctor ", b"Fred::copy ctor "))
        ]
        return made[nth - 1]

    def expected_stdout(self, nth, unwound):
        head = golden_lines()[: self.lines_before(nth)]
        # Only Freds alive at that point of the transcript can unwind.
        alive = set()
        for line in head:
            fred = int(line.rsplit(b"=", 1)[1])
            (alive.discard if line.startswith(b"Fred::dtor ") else alive.add)(fred)
        self.assertLessEqual(set(unwound), alive, f"allocation {nth} unwinds a Fred not alive")
        return b"".join(head) + b"".join(b"Fred::dtor ID=%d\n" % fred for fred in unwound)

    def setUp(self):
        skip_on_windows(self, "a library preloaded into it")
        if PRELOAD is None:
            self.skipTest(
                "this build has no failing allocator to preload (a sanitizer's "
                "runtime must come first)"
            )

    def run_failing(self, nth, **popen_args):
        env = dict(os.environ, LD_PRELOAD=PRELOAD, FREDPTR_TEST_FAILING_ALLOCATION=str(nth))
        return run_with_stdin(b"\n", env=env, **popen_args)

    def test_each_allocation_failing(self):
        for nth, unwound in self.CASES.items():
            with self.subTest(allocation=nth):
                result = self.run_failing(nth)
                self.assertEqual(result.stdout, self.expected_stdout(nth, unwound))
                self.assertEqual(result.stderr, b"fredptr-demo: out of memory\n")
                self.assertEqual(result.returncode, 1)

    def test_write_error_is_reported_without_allocating(self):
        # After its six Freds the program allocates nothing more, report included,
        # so a write error stays a write error however short memory is then.
        skip_unless_posix_host(self, "/dev/full")
        for nth in (7, 8):
            with self.subTest(allocation=nth), open("/dev/full", "wb") as full:
                result = self.run_failing(nth, stdout=full)
                self.assertEqual(
                    result.stderr, b"fredptr-demo: write error: No space left on device\n"
                )
                self.assertEqual(result.returncode, 1)

    def test_allocator_is_really_preloaded(self):
        # A seventh allocation is never asked for, so this run is a normal one:
        # proof that the failures above came from the count, not from chance.
        result = self.run_failing(len(self.CASES) + 1)
        self.assertEqual(result.stdout, GOLDEN)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)


class AddressSpaceTest(DemoTestCase):
    """However short the address space, the program fails to load, says it is out of
    memory with status 1, or runs as normal: it is never killed by a signal. Just above
    the loader's limit, the C++ runtime has no room for its emergency reserve of
    exceptions, and the first failing allocation cannot even throw."""

    PAGE = 4096
    ROOMY = 1 << 30  # far more than the program needs
    # How far below the smallest normal run the sweep goes, at the most, and how many
    # runs that fail to load in a row show that it has passed the loader's limit.
    MOST_PAGES = 1024
    LOAD_FAILURES_IN_A_ROW = 32

    def setUp(self):
        skip_on_windows(self, "an address-space limit")
        skip_unless_posix_host(self, "an address-space limit")
        if WRAPPED:
            self.skipTest("runs under a wrapper, whose own needs the limit would count")

    def run_limited(self, limit):
        """The outcome of one run with the address space limited to limit bytes."""
        import resource

        def limit_address_space():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        try:
            result = run_with_stdin(b"\n", preexec_fn=limit_address_space)
        except (OSError, subprocess.SubprocessError):  # no room even to start the program
            return "fails to load", None
        if (result.stdout, result.stderr, result.returncode) == (GOLDEN, b"", 0):
            return "normal", result
        if result.returncode == 127:  # the dynamic loader's status, whatever it says
            return "fails to load", result
        if (result.stderr, result.returncode) == (b"fredptr-demo: out of memory\n", 1):
            return "out of memory", result
        return "something else", result

    def test_every_limit_is_a_load_failure_an_out_of_memory_report_or_a_normal_run(self):
        if self.run_limited(self.ROOMY)[0] != "normal":
            self.skipTest(
                "the program needs more address space than a limit can test, as "
                "a sanitizer's runtime does"
            )
        # The smallest limit, in pages, at which the run is normal.
        low, high = 0, self.ROOMY // self.PAGE
        while high - low > 1:
            middle = (low + high) // 2
            if self.run_limited(middle * self.PAGE)[0] == "normal":
                high = middle
            else:
                low = middle
        outcomes = {}
        load_failures_in_a_row = 0
        for pages in range(high - 1, max(0, high - self.MOST_PAGES), -1):
            outcome, result = self.run_limited(pages * self.PAGE)
            self.assertNotEqual(
                outcome,
                "something else",
                f"at {pages * 4} KiB: status {result.returncode}, stderr {result.stderr!r}",
            )
            outcomes[outcome] = outcomes.get(outcome, 0) + 1
            load_failures_in_a_row = load_failures_in_a_row + 1 if outcome == "fails to load" else 0
            if load_failures_in_a_row == self.LOAD_FAILURES_IN_A_ROW:
                break
        self.assertIn(
            "out of memory",
            outcomes,
            f"no limit made an allocation fail (smallest normal run at "
            f"{high * 4} KiB): {outcomes}",
        )


class WriteErrorTest(RunningDemoCase):
    """A write that fails is said on standard error once the scenario has run to its end."""

    def assert_reported(self, process, cause):
        _, stderr = process.communicate(b"\n", timeout=TIMEOUT)
        self.assertEqual(unix_lines(stderr), b"fredptr-demo: write error: " + cause + b"\n")
        self.assertEqual(process.returncode, 1)

    def assert_broken_pipe_reported(self, process):
        if not WINDOWS:
            self.assert_reported(process, b"Broken pipe")
            return
        # Windows has no EPIPE: its C runtime says "Invalid argument" for a pipe
        # being closed, and the program names the system's own cause instead.
        _, stderr = process.communicate(b"\n", timeout=TIMEOUT)
        lines = unix_lines(stderr).splitlines()
        self.assertEqual(len(lines), 1, stderr)
        self.assertTrue(lines[0].startswith(b"fredptr-demo: write error: "), stderr)
        self.assertNotIn(b"Invalid argument", lines[0])
        self.assertEqual(process.returncode, 1)

    def test_full_device_with_line_buffered_output(self):
        # A flush that the end of a line sets off can fail while the write that
        # set it off succeeds; only the stream's error indicator remembers.
        skip_unless_posix_host(self, "/dev/full")
        skip_on_windows(self, "stdbuf")
        with open("/dev/full", "wb") as full:
            process = self.start(
                ("stdbuf", "-oL"),
                stdin=subprocess.PIPE,
                stdout=full,
                # stdbuf preloads a library, which a sanitizer's
                # runtime would otherwise refuse to follow.
                env=dict(os.environ, ASAN_OPTIONS="verify_asan_link_order=0"),
            )
            self.assert_reported(process, b"No space left on device")

    def test_terminal_hanging_up_at_the_pause(self):
        # The program has no controlling terminal here, so no SIGHUP ends it: its
        # read meets the hang-up, and so do the writes after it.
        skip_unless_posix_host(self, "a pseudo-terminal")
        skip_on_windows(self, "a POSIX terminal")
        import pty

        # The controller is closed by the test, to hang the terminal up, so it is
        # not one that open_terminal would close again.
        controller, terminal = pty.openpty()
        self.addCleanup(os.close, terminal)
        process = self.start(stdin=terminal, stdout=terminal, start_new_session=True)
        self.read_until_prompt(lambda: os.read(controller, 4096))
        os.close(controller)
        self.assertEqual(process.wait(timeout=TIMEOUT), 1)
        self.assertEqual(process.stderr.read(), b"fredptr-demo: write error: Input/output error\n")

    # How much of the transcript a file may hold, and so which write fails first.
    # The prompt is written in one piece with the empty line before it.
    FILE_SIZE_LIMITS = {
        "the prompt": lambda lines: sum(map(len, lines[: prompt_index() - 1])),
        "the middle of a line": lambda lines: sum(map(len, lines[:4])) + 5,
        "the line after the prompt": lambda lines: sum(map(len, lines[: prompt_index() + 1])),
    }

    def test_file_size_limit(self):
        # The first write to fail is named, wherever it is; the prompt's case shows
        # that it is flushed, and judged, on its own.
        skip_unless_posix_host(self, "a file-size limit")
        skip_on_windows(self, "a file-size limit")
        import resource

        for name, size in self.FILE_SIZE_LIMITS.items():
            limit = size(GOLDEN.splitlines(keepends=True))

            def limit_file_size():
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

            with self.subTest(name), tempfile.TemporaryFile() as stdout:
                result = run_with_stdin(b"\n", stdout=stdout, preexec_fn=limit_file_size)
                stdout.seek(0)
                self.assertEqual(stdout.read(), GOLDEN[:limit])
                self.assertEqual(result.stderr, b"fredptr-demo: write error: File too large\n")
                self.assertEqual(result.returncode, 1)

    def pipe_without_reader(self):
        reader, writer = os.pipe()
        os.close(reader)
        self.addCleanup(os.close, writer)
        return writer

    def unwritable_outputs(self):
        """Where standard output cannot be written: for each case, whether this host
        has it, how the program is started, and the cause it must report (None for
        a broken pipe, which Windows says in words of its own). Python ignores
        SIGPIPE, and restore_signals=False passes that on; a Windows program has no
        SIGPIPE at all."""
        full = open("/dev/full", "wb") if os.path.exists("/dev/full") else None
        if full is not None:
            self.addCleanup(full.close)
        return {
            "a full device": (full is not None, {"stdout": full}, b"No space left on device"),
            "a descriptor closed before the program starts": (
                os.name == "posix",
                {"preexec_fn": lambda: os.close(1)},
                b"Bad file descriptor",
            ),
            "a pipe without reader while SIGPIPE is ignored": (
                True,
                {"stdout": self.pipe_without_reader(), "restore_signals": False},
                None,
            ),
        }

    def test_unwritable_output(self):
        for name, (available, popen_args, cause) in self.unwritable_outputs().items():
            with self.subTest(name):
                if not available:
                    self.skipTest(f"this host has no {name}")
                process = self.start(stdin=subprocess.PIPE, **popen_args)
                self.wait_until_reading_input(process)
                if cause is None:
                    self.assert_broken_pipe_reported(process)
                else:
                    self.assert_reported(process, cause)

    def test_reader_leaving_at_the_pause_while_sigpipe_is_ignored(self):
        # Only the last three lines fail: those written as main's owners die.
        process = self.start(stdin=subprocess.PIPE, stdout=subprocess.PIPE, restore_signals=False)
        self.read_until_prompt(process.stdout.read1)
        process.stdout.close()
        self.assert_broken_pipe_reported(process)

    def test_pipe_without_reader_ends_the_program_by_sigpipe(self):
        skip_on_windows(self, "SIGPIPE")
        result = run_with_stdin(b"\n", stdout=self.pipe_without_reader(), restore_signals=True)
        self.assertEqual(result.returncode, -signal.SIGPIPE)


def parser():
    """The build's facts, as main_test.py's arguments give them."""
    parser = argparse.ArgumentParser()
    parser.add_argument("demo")
    parser.add_argument("golden")
    parser.add_argument("--windows", action="store_true", help="the demo is a Windows program")
    parser.add_argument("--preload", help="the library that makes an allocation fail")
    parser.add_argument(
        "--wrapper",
        action="append",
        default=[],
        help="one argument of the command to run the demo under",
    )
    return parser


def configure(args):
    global DEMO, GOLDEN, PRELOAD, WINDOWS, WRAPPED
    DEMO = args.wrapper + [args.demo]
    WINDOWS = args.windows
    PRELOAD = args.preload
    WRAPPED = bool(args.wrapper)
    with open(args.golden, "rb") as golden:
        GOLDEN = golden.read()


def setUpModule():  # noqa: N802, the name unittest looks for
    if not DEMO:
        settings.from_environment(parser(), configure)


if __name__ == "__main__":
    settings.main(parser(), configure, __name__)
