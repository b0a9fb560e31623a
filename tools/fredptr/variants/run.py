"""Running a program that a variant was built into: on its own, under valgrind's
memcheck, built with AddressSanitizer, or as a GoogleTest program; each with a
time limit, in a process group of its own that is killed whole when the run
ends, so that nothing it started is left running. How a run ended is data:

    from fredptr.variants import run, toolchain

    ran = run.program(path, stdin="\\n")       # a Run
    ran.ending          # Exited(0), Killed(6), TimedOut(60.0) or NotStarted("...")
    ran.stdout, ran.stderr
    run.describe(ran.ending)   # "exits with status 0", "is killed by SIGABRT", ...
    run.ending_data(ran.ending)  # {"how": "exited", "status": 0}, for JSON; run.ending_of

    checked = run.memcheck(path, toolchain.load().memcheck)
    checked.memcheck.errors    # each MemcheckError: what, frames, details, leak
    checked.memcheck.faults    # the errors but blocks still reachable or lost indirectly
    checked.memcheck.definitely_lost   # (bytes, blocks), or None

    sanitized = run.address_sanitizer(path)   # a program built with -fsanitize=address
    sanitized.sanitizer        # ("AddressSanitizer: heap-use-after-free", ...)

    names = run.list_tests(unit_tests)      # ["FredPtrTest.CopyIsDeep", ...]
    tested = run.run_tests(unit_tests, names)   # a TestRun, read from GoogleTest's JSON
    tested.passed, tested.failed, tested.results[0].failures[0].line
    alone = run.each_alone(unit_tests, names)   # a TestRun each, one test to a process

    ran = run.run([command, *arguments], cwd=folder, same_addresses=False)  # any other

    with run.scratch("report") as folder: ...   # a folder of the runner's, removed after
    runs = run.Runs(); run.memcheck(path, command, runs=runs)  # in another thread
    runs.stop()             # kills those runs, and lets none of them start
    run.stop_every_run()    # for a runner about to end: what runs is killed, none starts

A run is made with setarch -R, the same addresses every time, so that a program
that reads freed memory reads the same; a compiler's or git's asks for none
(same_addresses=False). A variant's program, which may be a learner's, runs
confined (confinement.py): in a folder of its own unless one is given, and, where
Linux's namespaces can be had, where it cannot reach the project nor leave
anything running; run(confined=True) asks the same of any command. A run, and a
scratch folder, is gone with the runner: its scratch folders are removed as it
ends, or by the next runner where it was killed.
"""

import contextlib
import dataclasses
import functools
import json
import os
import re
import secrets
import shutil
import signal
import subprocess
import tempfile
import threading
from pathlib import Path

from . import confinement

TIME_LIMIT = 60.0  # seconds; a check's program, tests or compile takes a few


@dataclasses.dataclass(frozen=True)
class Exited:
    status: int


@dataclasses.dataclass(frozen=True)
class Killed:
    signal: int


@dataclasses.dataclass(frozen=True)
class TimedOut:
    seconds: float  # the time limit it ran into


@dataclasses.dataclass(frozen=True)
class NotStarted:
    reason: str


def describe(ending):
    """How a run ended, as the rest of a sentence whose subject is the program."""
    match ending:
        case Exited(status):
            return f"exits with status {status}"
        case Killed(number):
            try:
                return f"is killed by {signal.Signals(number).name}"
            except ValueError:
                return f"is killed by signal {number}"
        case TimedOut(seconds):
            return f"is stopped at the time limit of {seconds:g} s"
        case NotStarted(reason):
            return f"could not be started: {reason}"
    raise TypeError(f"not an ending: {ending!r}")


ENDINGS = {"exited": Exited, "killed": Killed, "timed out": TimedOut, "not started": NotStarted}


def ending_data(ending):
    """The ending as JSON can keep it: {"how": "killed", "signal": 6}, ..."""
    how = next(name for name, kind in ENDINGS.items() if isinstance(ending, kind))
    return {"how": how, **dataclasses.asdict(ending)}


def ending_of(data):
    """The ending that ending_data gave data of."""
    facts = dict(data)
    return ENDINGS[facts.pop("how")](**facts)


@dataclasses.dataclass(frozen=True)
class Frame:
    """A line of a stack that memcheck printed."""

    text: str  # what follows the address: "FredPtr::~FredPtr() (FredPtr.cpp:31)"
    function: str
    file: str | None  # the source file's name, where memcheck gives one
    line: int | None


@dataclasses.dataclass(frozen=True)
class Leak:
    kind: str  # "definitely lost", "indirectly lost", "possibly lost", "still reachable"
    bytes: int  # of the record's own blocks, what they point to left out
    blocks: int


@dataclasses.dataclass(frozen=True)
class MemcheckError:
    what: str  # its first line: "Invalid read of size 4", "4 bytes in 1 blocks are ..."
    frames: tuple[Frame, ...]  # where it happened, innermost first
    details: tuple[str, ...]  # the lines after the stack: the block's story, its stacks
    leak: Leak | None  # for a loss record

    @property
    def own_frame(self):
        """The innermost frame in a .cpp file, which is the project's code: the
        runtimes' frames are in .c files, in headers, or in no file memcheck names."""
        return next((frame for frame in self.frames if (frame.file or "").endswith(".cpp")), None)


@dataclasses.dataclass(frozen=True)
class MemcheckReport:
    errors: tuple[MemcheckError, ...]

    @property
    def faults(self):
        """The errors that are the program's faults: each but the loss records of
        what is still reachable at exit (buffers a program that aborts never
        frees) or lost only through a block that is itself lost, which has its own
        record. Where memcheck's exit status counts every error, this is what a
        check reports."""
        return tuple(
            error
            for error in self.errors
            if not (error.leak and error.leak.kind in ("still reachable", "indirectly lost"))
        )

    @property
    def definitely_lost(self):
        """(bytes, blocks) of the loss records of what is definitely lost, or None."""
        lost = [
            error.leak
            for error in self.errors
            if error.leak and error.leak.kind == "definitely lost"
        ]
        if not lost:
            return None
        return sum(leak.bytes for leak in lost), sum(leak.blocks for leak in lost)


@dataclasses.dataclass(frozen=True)
class Run:
    command: tuple[str, ...]
    ending: Exited | Killed | TimedOut | NotStarted
    stdout: str
    stderr: str  # memcheck's lines among the program's, where it ran under memcheck
    memcheck: MemcheckReport | None = None  # where it ran under memcheck
    sanitizer: tuple[str, ...] = ()  # the sanitizers' errors, where it was built with one

    @property
    def succeeded(self):
        return self.ending == Exited(0)


def run(
    command,
    *,
    stdin="",
    time_limit=TIME_LIMIT,
    cwd=None,
    env=None,
    same_addresses=True,
    confined=False,
    writable=(),
    runs=None,
):
    """The Run of a command: [program, arguments...], given stdin (text) and then
    the end of its input. Its output goes to files, not pipes: a run ends when the
    program does, whatever it started that still holds them. Confined, it runs in
    a folder of its own, its TMPDIR too (in cwd, if given), where it can write,
    as it can in the folders writable, but nowhere in the project. Among runs
    (Runs), it is ended when they are stopped, and does not start (NotStarted)
    after."""
    command = tuple(map(str, command))
    missing = not_runnable(command[0], cwd)
    if missing:
        return Run(command, NotStarted(missing), "", "")
    started = ["setarch", "-R", *command] if same_addresses else list(command)
    with contextlib.ExitStack() as files:
        given, out, err = (files.enter_context(tempfile.TemporaryFile()) for _ in range(3))
        given.write(stdin.encode())
        given.seek(0)
        setup, passed = None, []
        if confined:
            # Its temporary files too, which are named by the process: in a PID
            # namespace each run's program has the same number (valgrind's pipes).
            own = files.enter_context(scratch("run"))
            env = dict(os.environ if env is None else env, TMPDIR=str(own))
            cwd = own if cwd is None else cwd
            writable = [own, *writable]
            setup = files.enter_context(tempfile.TemporaryFile())
            lifeline, held = os.pipe()
            files.callback(os.close, held)  # the run's namespace ends with it
            passed = [setup.fileno(), lifeline]
            started = confinement.command(started, cwd, writable, *passed)
        try:
            process = started_process(
                started,
                runs,
                stdin=given,
                stdout=out,
                stderr=err,
                cwd=cwd,
                env=env,
                pass_fds=passed,
                start_new_session=True,  # its own process group, to be killed whole
            )
        except OSError as error:
            return Run(command, NotStarted(f"{started[0]}: {error.strerror or error}"), "", "")
        finally:
            if confined:
                os.close(lifeline)  # the namespace's first process holds it now
        if process is None:
            return Run(command, NotStarted("its runs are stopped"), "", "")
        # A timer, not wait(timeout), which polls: that would add tens of
        # milliseconds to each of a build's compiles.
        expired = threading.Event()
        timer = threading.Timer(time_limit, lambda: (expired.set(), kill_group(process)))
        timer.start()
        try:
            status = process.wait()
        finally:
            timer.cancel()
            if not any(group.stopped for group in groups_of(runs)):
                kill_group(process)  # whatever it started and left running; else stop's
            ended_process(process, runs)
        if expired.is_set():
            ending = TimedOut(time_limit)
        else:
            ending = Killed(-status) if status < 0 else Exited(status)
        if setup is not None:
            unconfined = confinement.setup_failure(status, written(setup))
            if unconfined:
                ending = NotStarted(unconfined)
        return Run(command, ending, written(out), written(err))


class Runs:
    """Runs that are stopped together: stop() kills those under way, each its
    process group's first, and lets none start. Every run is among EVERY_RUN's,
    and among those of the Runs it is given."""

    def __init__(self):
        self.guard = threading.RLock()  # taken again by a signal's handler in its thread
        self.processes = set()
        self.stopped = False

    def stop(self, grace=0.2):
        """Asks each to end (SIGTERM: a compiler removes its temporary files), and
        kills what is left of them after grace seconds."""
        with self.guard:
            self.stopped = True
            doomed = list(self.processes)
        for process in doomed:
            kill_group(process, signal.SIGTERM)
        killer = threading.Timer(grace, lambda: [kill_group(process) for process in doomed])
        killer.daemon = True  # a runner that ends meanwhile takes its runs with it
        killer.start()


EVERY_RUN = Runs()


def groups_of(runs):
    return [EVERY_RUN, *([runs] if runs is not None else [])]


def started_process(command, runs, **options):
    """The Popen of command, among runs until its run ends; None where they are
    stopped."""
    groups = groups_of(runs)
    if any(group.stopped for group in groups):
        return None
    process = subprocess.Popen(command, **options)
    for group in groups:
        with group.guard:
            group.processes.add(process)
            if group.stopped:  # meanwhile
                kill_group(process)
    return process


def ended_process(process, runs):
    for group in groups_of(runs):
        with group.guard:
            group.processes.discard(process)


def stop_every_run():
    """Kills every run under way, and lets none start: for a runner that is about
    to end (Ctrl-C, SIGTERM), whose runs in other threads would go on to their
    time limits."""
    EVERY_RUN.stop()


SCRATCH = re.compile(r"fredptr-(\d+)-")


@contextlib.contextmanager
def scratch(kind):
    """A new folder of the runner's, named by its process, removed after; those
    of runners that were killed are removed at the first."""
    remove_stale_scratch()
    folder = Path(tempfile.mkdtemp(prefix=f"fredptr-{os.getpid()}-{kind}-"))
    try:
        yield folder
    finally:
        remove_folder(folder)


@functools.cache
def remove_stale_scratch():
    for folder in Path(tempfile.gettempdir()).glob("fredptr-*-*"):
        found = SCRATCH.match(folder.name)
        if found and folder.is_dir() and not alive(int(found[1])):
            remove_folder(folder)


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass  # another user's
    return True


def remove_folder(folder):
    """Removes folder and all in it, even what a program made unreadable in it."""

    def opened(_function, path, _error):
        for each in (Path(path).parent, Path(path)):
            with contextlib.suppress(OSError):
                each.chmod(0o700)
        with contextlib.suppress(OSError):
            if Path(path).is_dir() and not Path(path).is_symlink():
                shutil.rmtree(path, ignore_errors=True)
            else:
                os.unlink(path)

    shutil.rmtree(folder, onerror=opened)
    shutil.rmtree(folder, ignore_errors=True)


def not_runnable(program, cwd):
    """Why program cannot be run, or None."""
    if "/" not in program:
        return None if shutil.which(program) else f"{program} is not installed"
    path = Path(cwd or ".") / program
    if not path.is_file():
        return f"{program} does not exist"
    if not os.access(path, os.X_OK):
        return f"{program} is not executable"
    return None


def kill_group(process, number=signal.SIGKILL):
    try:
        os.killpg(process.pid, number)
    except (ProcessLookupError, PermissionError):
        pass  # nothing is left of it


def written(file):
    file.seek(0)
    return file.read().decode("utf-8", "replace")


def program(path, *arguments, stdin="", time_limit=TIME_LIMIT, cwd=None, writable=(), env=None):
    """The Run of a program on its own, confined."""
    return run(
        [os.path.abspath(path), *arguments],
        stdin=stdin,
        time_limit=time_limit,
        cwd=cwd,
        env=env,
        confined=True,
        writable=writable,
    )


def memcheck(path, command, *arguments, stdin="", time_limit=TIME_LIMIT, cwd=None, runs=None):
    """The Run of a program under memcheck, command being valgrind and its options
    (a Toolchain's memcheck); NotStarted where command is empty."""
    if not command:
        return Run((str(path), *arguments), NotStarted("valgrind is not installed"), "", "")
    ran = run(
        [*command, os.path.abspath(path), *arguments],
        stdin=stdin,
        time_limit=time_limit,
        cwd=cwd,
        confined=True,
        runs=runs,
    )
    return dataclasses.replace(ran, memcheck=memcheck_report(ran.stderr))


FRAME = re.compile(r"\s+(?:at|by) 0x[0-9A-Fa-f]+: ((.*?)(?: \((?:in )?([^()]*?)(?::(\d+))?\))?)$")
LOSS = re.compile(
    r"([\d,]+)(?: \(([\d,]+) direct, [\d,]+ indirect\))? bytes in ([\d,]+) blocks are "
    r"(definitely lost|indirectly lost|possibly lost|still reachable) in loss record"
)


def memcheck_report(stderr):
    """memcheck's errors, from what it wrote among the program's own standard error:
    each a first line that a stack follows, up to the next empty line."""
    lines = [
        found[1]
        for line in stderr.splitlines()
        if (found := re.match(r"==\d+== ?(.*)$", line.rstrip()))
    ]
    errors, paragraph = [], []
    for line in [*lines, ""]:
        if line.strip():
            paragraph.append(line)
            continue
        found = error_of(paragraph)
        if found:
            errors.append(found)
        paragraph = []
    return MemcheckReport(tuple(errors))


def error_of(paragraph):
    if len(paragraph) < 2 or paragraph[0].startswith(" ") or not FRAME.match(paragraph[1]):
        return None
    if paragraph[0].startswith("Process terminating"):  # what ended it, not an error
        return None
    frames = []
    for line in paragraph[1:]:
        found = FRAME.match(line)
        if not found:
            break
        in_file = found[4] is not None
        frames.append(
            Frame(
                found[1],
                found[2],
                found[3] if in_file else None,
                int(found[4]) if in_file else None,
            )
        )
    loss = LOSS.match(paragraph[0])
    leak = None
    if loss:
        number = [int(value.replace(",", "")) if value else None for value in loss.groups()[:3]]
        leak = Leak(loss[4], number[1] if number[1] is not None else number[0], number[2])
    details = tuple(line.strip() for line in paragraph[1 + len(frames) :])
    return MemcheckError(paragraph[0], tuple(frames), details, leak)


def address_sanitizer(path, *arguments, stdin="", time_limit=TIME_LIMIT, cwd=None):
    """The Run of a program built with AddressSanitizer, leaks reported too."""
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1")
    ran = program(path, *arguments, stdin=stdin, time_limit=time_limit, cwd=cwd, env=env)
    found = re.findall(
        r"ERROR: (\w+Sanitizer: .*?)(?: on address| on 0x| at pc|:?$)", ran.stderr, re.M
    )
    return dataclasses.replace(ran, sanitizer=tuple(found))


class RunError(Exception):
    """A run that had to succeed did not; .run is the Run."""

    def __init__(self, ran):
        super().__init__(f"{' '.join(ran.command)} {describe(ran.ending)}")
        self.run = ran


@dataclasses.dataclass(frozen=True)
class TestFailure:
    file: str | None  # where the assertion is, as GoogleTest names it
    line: int | None
    message: str


@dataclasses.dataclass(frozen=True)
class TestResult:
    name: str  # SUITE.TEST
    failures: tuple[TestFailure, ...]
    completed: bool = True  # False where the report says it was skipped, or not run

    @property
    def passed(self):
        return self.completed and not self.failures


@dataclasses.dataclass(frozen=True)
class TestRun:
    run: Run
    results: tuple[TestResult, ...]  # none where the program wrote no report: it crashed
    reported: bool = True  # whether the results are GoogleTest's report, not what it printed

    @property
    def passed(self):
        """Whether the program ended well and every test it ran passed."""
        return self.run.succeeded and all(result.passed for result in self.results)

    @property
    def failed(self):
        return [result.name for result in self.results if not result.passed]

    def passed_all(self, names):
        """Whether the program ended well and GoogleTest's own report names each of
        the tests as run to its end and passed: a program that ran none of them,
        or wrote no report, or printed a report of its own, has passed nothing."""
        if not (self.run.succeeded and self.reported):
            return False
        passed = {result.name for result in self.results if result.passed}
        return all(name in passed for name in names)


def list_tests(path, cwd=None, time_limit=TIME_LIMIT):
    """Each test's full name, SUITE.TEST, in the program's order; RunError where
    the listing fails."""
    ran = program(path, "--gtest_list_tests", cwd=cwd, time_limit=time_limit)
    if not ran.succeeded:
        raise RunError(ran)
    return test_names(ran.stdout)


def test_names(listing):
    """The full names in what --gtest_list_tests printed."""
    names, suite = [], ""
    for line in listing.splitlines():
        # A typed or parameterised test's line ends with a comment on its type.
        name = line.split("#")[0].strip()
        if not line.startswith(" ") and name.endswith("."):
            suite = name
        elif line.startswith("  "):
            names.append(suite + name)
    return names


def run_tests(path, tests=None, cwd=None, time_limit=TIME_LIMIT):
    """The TestRun of the tests named (all of them if None) in one process."""
    arguments = [] if tests is None else [f"--gtest_filter={':'.join(tests)}"]
    # A report of a name that nothing before the run can know, in a folder of this
    # user's alone: the program cannot have written it in advance.
    with scratch("report") as folder:
        report = folder / f"{secrets.token_hex(16)}.json"
        ran = program(
            path,
            f"--gtest_output=json:{report}",
            *arguments,
            cwd=cwd,
            time_limit=time_limit,
            writable=[folder],
        )
        try:
            return TestRun(ran, test_results(report.read_text(encoding="utf-8")))
        except (OSError, ValueError, KeyError, TypeError, AttributeError):
            return TestRun(ran, printed_results(ran.stdout), reported=False)


def each_alone(path, tests, cwd=None, time_limit=TIME_LIMIT):
    """{test: its TestRun}, each test in a process of its own, since one may crash
    the process or spoil the next."""
    return {test: run_tests(path, [test], cwd, time_limit) for test in tests}


def passed_together(together):
    """The tests that a TestRun of several passed for certain, which need not run
    again each alone: those GoogleTest's own report names as passed, where the
    program ended as GoogleTest ends when a test fails (status 1). None where it
    ended otherwise: a crash, or a bad end after the tests, may be any test's."""
    if not together.reported or together.run.ending != Exited(1):
        return set()
    return {result.name for result in together.results if result.passed}


def test_results(report):
    """Each test's result, from GoogleTest's JSON report, in its order."""
    results = []
    for suite in json.loads(report).get("testsuites", []):
        for test in suite.get("testsuite", []):
            failures = tuple(failure_of(said["failure"]) for said in test.get("failures", []))
            completed = test.get("status") == "RUN" and test.get("result") == "COMPLETED"
            results.append(TestResult(f"{suite['name']}.{test['name']}", failures, completed))
    return tuple(results)


ENDED = re.compile(r"^\[ {7}OK \]|^\[  FAILED  \]", re.M)
PRINTED_FAILURE = re.compile(r"^(.+?):(\d+): Failure$", re.M)


def printed_results(stdout):
    """Each test's result as GoogleTest printed it, where the process ended before
    it wrote its report (an assertion failed, then the test crashed): a test is
    there once it ended or failed an assertion; one that crashed before either is
    left out, as the report would leave it."""
    results = []
    for block in re.split(r"^\[ RUN {6}\] ", stdout, flags=re.M)[1:]:
        name, _, said = block.partition("\n")
        ended = ENDED.search(said)
        said = said[: ended.start()] if ended else said
        places = list(PRINTED_FAILURE.finditer(said))
        failures = tuple(
            TestFailure(
                place[1],
                int(place[2]),
                said[place.end() : following.start() if following else None].strip("\n"),
            )
            for place, following in zip(places, [*places[1:], None])
        )
        if ended or failures:
            results.append(TestResult(name.strip(), failures))
    return tuple(results)


def unfinished_test(stdout):
    """The test GoogleTest said it began and not that it ended, in what it printed,
    or None: the one a run stopped at its time limit was in."""
    blocks = re.split(r"^\[ RUN {6}\] ", stdout, flags=re.M)[1:]
    if not blocks or ENDED.search(blocks[-1]):
        return None
    return blocks[-1].partition("\n")[0].strip()


def failure_of(text):
    """A failure as GoogleTest's report says it: its place on the first line
    (FILE:LINE, or "unknown file"), then the message."""
    place, _, message = text.partition("\n")
    found = re.fullmatch(r"(.+):(\d+)", place)
    if found:
        return TestFailure(found[1], int(found[2]), message.rstrip())
    return TestFailure(None, None, text.rstrip())
