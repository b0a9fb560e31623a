"""Runs and their endings, on small stand-ins (shell and Python scripts) for the
programs, memcheck, AddressSanitizer and GoogleTest: no compiler, no valgrind."""

import itertools
import json
import os
import signal
import stat
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
import unittest
import unittest.mock
from pathlib import Path

from fredptr.variants import confinement, run


def script(folder, name, text):
    """An executable file in folder: a stand-in for a program."""
    path = Path(folder) / name
    path.write_text(text, encoding="utf-8")
    path.chmod(path.stat().st_mode | stat.S_IXUSR)
    return path


def shell(text, **options):
    return run.run(["/bin/sh", "-c", text], **options)


def running(pid):
    """Whether the process is alive: not gone, nor a zombie left to be reaped."""
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return False
    return state not in ("Z", "X")


class EndingTest(unittest.TestCase):
    def test_each_way_a_run_ends_as_data_and_in_words(self):
        folder = self.enterContext(tempfile.TemporaryDirectory())
        plain = Path(folder) / "plain"
        plain.write_text("echo not executable\n", encoding="utf-8")
        cases = [
            (["/bin/sh", "-c", "exit 3"], {}, run.Exited(3), "exits with status 3"),
            (["/bin/sh", "-c", "kill -ABRT $$"], {}, run.Killed(6), "is killed by SIGABRT"),
            (
                ["/bin/sh", "-c", "sleep 30"],
                {"time_limit": 0.2},
                run.TimedOut(0.2),
                "is stopped at the time limit of 0.2 s",
            ),
            (
                ["/no/such/program"],
                {},
                run.NotStarted("/no/such/program does not exist"),
                "could not be started: /no/such/program does not exist",
            ),
            ([str(plain)], {}, run.NotStarted(f"{plain} is not executable"), None),
            (
                ["no-such-command-here"],
                {},
                run.NotStarted("no-such-command-here is not installed"),
                None,
            ),
        ]
        # Confined, a program is not its namespace's first process, which a signal
        # it sends itself would not end.
        for (command, options, ending, words), confined in itertools.product(cases, (False, True)):
            with self.subTest(command, confined=confined):
                ran = run.run(command, confined=confined, **options)
                self.assertEqual(ran.ending, ending)
                self.assertEqual(ran.succeeded, ending == run.Exited(0))
                if words:
                    self.assertEqual(run.describe(ran.ending), words)
                kept = json.loads(json.dumps(run.ending_data(ran.ending)))
                self.assertEqual(run.ending_of(kept), ending)
        self.assertEqual(run.describe(run.Killed(99)), "is killed by signal 99")

    def test_input_output_and_the_folder_it_runs_in(self):
        folder = self.enterContext(tempfile.TemporaryDirectory())
        ran = shell("cat; pwd; echo said >&2", stdin="first\nsecond\n", cwd=folder)
        self.assertEqual(ran.stdout, f"first\nsecond\n{os.path.realpath(folder)}\n")
        self.assertEqual(ran.stderr, "said\n")
        self.assertTrue(ran.succeeded)

    def test_the_same_addresses_every_run(self):
        # setarch -R turns address randomisation off, which the process's
        # personality shows (ADDR_NO_RANDOMIZE, 0x0040000).
        def personality(**options):
            ran = run.run([sys.executable, "-c", PERSONALITY], **options)
            return int(ran.stdout) & 0x0040000

        self.assertTrue(personality())
        self.assertFalse(personality(same_addresses=False))

    def test_nothing_it_started_is_left_running(self):
        # What it started escapes its process group with setsid: only the
        # namespace it is confined in takes that with it.
        namespaced = confinement.shortfall() is None
        for how, text, options, ending in [
            ("it ends", "sleep {} &", {}, run.Exited(0)),
            ("it is stopped", "sleep {} & sleep 30", {"time_limit": 0.3}, run.TimedOut(0.3)),
            ("its child leaves its group", "setsid sleep {} &", {"confined": True}, run.Exited(0)),
        ]:
            if not options.get("confined", namespaced):
                continue
            with self.subTest(how):
                sleep = unique_sleep()
                begun = time.monotonic()
                ran = shell(text.format(sleep), **options)
                self.assertEqual(ran.ending, ending)
                self.assertLess(time.monotonic() - begun, 5)  # not waiting for the sleep
                self.assertFalse(eventually_gone(sleep))


def unique_sleep():
    """A sleep's argument of 30 s that no other process has: 30.NNNN."""
    return f"30.{os.getpid()}{time.monotonic_ns() % 10**6:06}"


def processes_with(argument):
    """The processes (not zombies) that have argument among theirs."""
    found = []
    for process in Path("/proc").glob("[0-9]*"):
        try:
            arguments = (process / "cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if argument.encode() in arguments and running(process.name):
            found.append(int(process.name))
    return found


def eventually_gone(argument):
    """The processes left with argument, after waiting a second for them to go."""
    for _ in range(50):
        left = processes_with(argument)
        if not left:
            break
        time.sleep(0.02)
    return left


# A runner, in a process of its own, that starts a confined run beside and is then
# told to stop (SIGTERM, handled as a runner would: it goes on to say how its runs
# ended), or killed (SIGKILL).
RUNNER = textwrap.dedent(
    """\
    import signal, sys, threading
    from fredptr.variants import run

    def stop(number, frame):
        run.stop_every_run()

    signal.signal(signal.SIGTERM, stop)
    done = []
    beside = threading.Thread(
        target=lambda: done.append(run.run(["/bin/sh", "-c", sys.argv[1]], confined=True))
    )
    beside.start()
    print("started", flush=True)
    beside.join()
    print(done[0].ending, run.run(["/bin/true"]).ending, flush=True)
    """
)


class ConfinementTest(unittest.TestCase):
    def setUp(self):
        self.namespaced = confinement.shortfall() is None

    def test_it_runs_in_a_folder_of_its_own_and_writes_nowhere_in_the_project(self):
        left = confinement.PROJECT / f".written-by-a-run-{os.getpid()}"
        self.addCleanup(left.unlink, missing_ok=True)
        in_project = confinement.PROJECT / "tests" / left.name
        self.addCleanup(in_project.unlink, missing_ok=True)
        text = (
            f"pwd; touch {left.name}; ls -A; touch ../{left.name}; "
            f"touch {left} {in_project} 2>/dev/null; ! test -e {left}"
        )
        for runner_folder in (confinement.PROJECT, Path(tempfile.gettempdir())):
            with self.subTest(runner_folder=runner_folder):
                self.addCleanup(os.chdir, os.getcwd())
                os.chdir(runner_folder)
                ran = shell(text, confined=True)
                folder = Path(ran.stdout.splitlines()[0])
                self.assertEqual(ran.stdout.splitlines()[1:], [left.name])
                self.assertFalse(folder.is_relative_to(confinement.PROJECT))
                self.assertFalse(folder.exists())  # removed with what it wrote
                (folder.parent / left.name).unlink(missing_ok=True)
                if self.namespaced:
                    self.assertTrue(ran.succeeded)
                    self.assertFalse(left.exists() or in_project.exists())

    def test_a_folder_it_is_given_and_one_it_may_write(self):
        folder = Path(self.enterContext(tempfile.TemporaryDirectory()))
        # As in a runner with many files open: the setup's descriptor is past 9.
        for _ in range(10):
            opened = os.open(os.devnull, os.O_RDONLY)
            self.addCleanup(os.close, opened)
        report = Path(self.enterContext(tempfile.TemporaryDirectory()))
        text = f'pwd; echo written > {report}/said; echo "$TMPDIR"; : > "$TMPDIR/$$"'
        ran = shell(text, cwd=folder, confined=True, writable=[report])
        self.assertEqual(ran.stdout.splitlines()[0], str(folder.resolve()))
        self.assertEqual((report / "said").read_text(), "written\n")
        # Its temporary files are its own, named by a process number that each run in
        # a namespace of its own has too, and go with it.
        temporary = Path(ran.stdout.splitlines()[1])
        other = Path(shell('echo "$TMPDIR"', confined=True).stdout.strip())
        self.assertNotEqual(temporary, other)
        self.assertFalse(temporary.exists() or other.exists())

    def test_without_namespaces_it_still_runs_in_a_folder_of_its_own(self):
        with unittest.mock.patch.object(confinement, "shortfall", return_value="none here"):
            ran = shell("pwd; kill -ABRT $$", confined=True)
        self.assertEqual(ran.ending, run.Killed(6))
        self.assertFalse(Path(ran.stdout.strip()).is_relative_to(confinement.PROJECT))

    def test_the_mounts_that_keep_the_project_out_of_reach(self):
        folder = Path(self.enterContext(tempfile.TemporaryDirectory()))
        mountinfo = folder / "mountinfo"
        mountinfo.write_text(
            "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
            "30 22 0:40 / /home/learner/fred\\040ptr/build rw - tmpfs tmpfs rw\n"
            "31 22 0:41 / /home/learner/fred\\040ptr-other rw - tmpfs tmpfs rw\n"
        )
        project = Path("/home/learner/fred ptr")
        listed = confinement.mount_points
        with unittest.mock.patch.object(
            confinement, "mount_points", lambda under: listed(under, mountinfo)
        ):
            made = confinement.steps(project, [project / "build" / "report", Path("/tmp/run")])
        self.assertEqual(
            made,
            [
                *("bind", "/home/learner/fred ptr/build/report"),
                *("rbind", "/home/learner/fred ptr"),
                *("read-only", "/home/learner/fred ptr/build"),
            ],
        )

    def test_runs_stopped_together_are_asked_to_end_then_killed(self):
        folder = Path(self.enterContext(tempfile.TemporaryDirectory()))
        together = run.Runs()
        # (what the run does, whether it is among those stopped, how it ends)
        cases = [
            (
                "trap 'rm started-0; exit 7' TERM; touch started-0; while :; do sleep 0.05; done",
                True,
                run.Exited(7),
            ),
            ("trap '' TERM; touch started-1; sleep 30", True, run.Killed(signal.SIGKILL)),
            ("touch started-2; sleep 1", False, run.Exited(0)),
        ]
        ended = {}
        beside = [
            threading.Thread(
                target=lambda n=n, text=text, among=among: ended.__setitem__(
                    n, shell(text, cwd=folder, runs=together if among else None)
                )
            )
            for n, (text, among, _) in enumerate(cases)
        ]
        for thread in beside:
            thread.start()
        while len(list(folder.glob("started-*"))) < len(cases):
            time.sleep(0.02)
        together.stop()
        for thread in beside:
            thread.join(10)
        self.assertEqual([ended[n].ending for n in range(len(cases))], [c[2] for c in cases])
        self.assertEqual(sorted(path.name for path in folder.iterdir()), ["started-1", "started-2"])
        after = shell("true", runs=together)
        self.assertEqual(after.ending, run.NotStarted("its runs are stopped"))

    def test_a_runner_that_is_stopped_or_killed_leaves_nothing(self):
        environment = dict(os.environ, TMPDIR=self.enterContext(tempfile.TemporaryDirectory()))
        stopped = "Killed(signal=15) NotStarted(reason='its runs are stopped')\n"
        for how, status, said in [(signal.SIGTERM, 0, stopped), (signal.SIGKILL, -9, "")]:
            with self.subTest(how.name):
                sleep = unique_sleep()
                runner = subprocess.Popen(
                    [sys.executable, "-c", RUNNER, f"setsid sleep {sleep} & sleep {sleep}"],
                    stdout=subprocess.PIPE,
                    text=True,
                    env=environment,
                )
                self.assertEqual(runner.stdout.readline(), "started\n")
                for _ in range(100):  # until its sleeps are under way
                    if len(processes_with(sleep)) == 2:
                        break
                    time.sleep(0.02)
                runner.send_signal(how)
                self.assertEqual(runner.wait(10), status)
                self.assertEqual(runner.stdout.read(), said)
                runner.stdout.close()
                if self.namespaced or how == signal.SIGTERM:
                    self.assertEqual(eventually_gone(sleep), [])
        # The killed runner's scratch folder is removed by the next runner's first.
        self.assertNotEqual(list(Path(environment["TMPDIR"]).iterdir()), [])
        remover = "from fredptr.variants import run\nwith run.scratch('x'): pass"
        subprocess.run([sys.executable, "-c", remover], env=environment, check=True)
        self.assertEqual(list(Path(environment["TMPDIR"]).iterdir()), [])


PERSONALITY = "import ctypes; print(ctypes.CDLL(None).personality(0xFFFFFFFF))"

MEMCHECK_SAID = """\
the program's own line
==41== Invalid read of size 4
==41==    at 0x10A2B3: Fred::service() const (Fred.cpp:27)
==41==    by 0x10B111: main (no-self-assignment-check.cpp:12)
==41==  Address 0x4de1c80 is 0 bytes inside a block of size 4 free'd
==41==    at 0x484BB6F: operator delete(void*, unsigned long) (vg_replace_malloc.c:935)
==41==    by 0x10A9F0: FredPtr::operator=(FredPtr const&) (FredPtr.cpp:40)
==41==
==41== Process terminating with default action of signal 6 (SIGABRT)
==41==    at 0x4A5AD3C: __pthread_kill_implementation (pthread_kill.c:44)
==41==
==41== 1,024 bytes in 2 blocks are definitely lost in loss record 2 of 4
==41==    at 0x4849013: operator new(unsigned long) (vg_replace_malloc.c:422)
==41==    by 0x4D2E2A: std::string::_M_create(unsigned long&) (in /usr/lib/libstdc++.so.6)
==41==    by 0x10A111: FredPtr::FredPtr(Fred*) (FredPtr.cpp:12)
==41==
==41== 24 (8 direct, 16 indirect) bytes in 1 blocks are definitely lost in loss record 3 of 4
==41==    at 0x4849013: operator new(unsigned long) (vg_replace_malloc.c:422)
==41==    by 0x4A3D189: (below main) (libc_start_call_main.h:58)
==41==
==41== 4 bytes in 1 blocks are still reachable in loss record 4 of 4
==41==    at 0x4849013: operator new(unsigned long) (vg_replace_malloc.c:422)
==41==    by 0x10A111: ??? (in /build/program)
==41==
==41== 16 bytes in 1 blocks are indirectly lost in loss record 5 of 5
==41==    at 0x4849013: operator new(unsigned long) (vg_replace_malloc.c:422)
==41==
another line of the program's
"""


class MemcheckTest(unittest.TestCase):
    def test_memchecks_errors_as_data(self):
        report = run.memcheck_report(MEMCHECK_SAID)
        self.assertEqual(
            [error.what for error in report.errors],
            [
                "Invalid read of size 4",
                "1,024 bytes in 2 blocks are definitely lost in loss record 2 of 4",
                "24 (8 direct, 16 indirect) bytes in 1 blocks are definitely lost "
                "in loss record 3 of 4",
                "4 bytes in 1 blocks are still reachable in loss record 4 of 4",
                "16 bytes in 1 blocks are indirectly lost in loss record 5 of 5",
            ],
        )
        read, lost, pointing, reachable, indirect = report.errors
        # What is still reachable at exit, or lost through a lost block, is no fault.
        self.assertEqual(report.faults, (read, lost, pointing))
        self.assertEqual(
            read.frames[0],
            run.Frame(
                "Fred::service() const (Fred.cpp:27)", "Fred::service() const", "Fred.cpp", 27
            ),
        )
        self.assertEqual(
            read.details[0], "Address 0x4de1c80 is 0 bytes inside a block of size 4 free'd"
        )
        self.assertEqual(read.leak, None)
        # The project's own frame is the first in a .cpp file, past the runtimes'.
        self.assertEqual(lost.own_frame.text, "FredPtr::FredPtr(Fred*) (FredPtr.cpp:12)")
        self.assertEqual(lost.frames[1].file, None)
        self.assertEqual(pointing.frames[1].function, "(below main)")
        self.assertEqual(pointing.own_frame, None)
        self.assertEqual(
            [error.leak for error in (lost, pointing, reachable, indirect)],
            [
                run.Leak("definitely lost", 1024, 2),
                run.Leak("definitely lost", 8, 1),
                run.Leak("still reachable", 4, 1),
                run.Leak("indirectly lost", 16, 1),
            ],
        )
        # As memcheck's summary would say: "definitely lost: 1,032 bytes in 3 blocks".
        self.assertEqual(report.definitely_lost, (1032, 3))
        self.assertEqual(
            run.memcheck_report("==1== All heap blocks were freed\n").definitely_lost, None
        )

    def test_memcheck_runs_the_command_it_is_given_on_the_program(self):
        folder = self.enterContext(tempfile.TemporaryDirectory())
        valgrind = script(
            folder,
            "valgrind",
            f'#!/bin/sh\necho "$@" > {folder}/arguments\n'
            f"cat <<'EOF' >&2\n{MEMCHECK_SAID}EOF\nexit 99\n",
        )
        ran = run.memcheck("/bin/true", [str(valgrind), "-q"], "one", stdin="\n")
        self.assertEqual(ran.ending, run.Exited(99))
        self.assertEqual(len(ran.memcheck.errors), 5)
        self.assertEqual(Path(folder, "arguments").read_text(), "-q /bin/true one\n")
        missing = run.memcheck("/bin/true", ())
        self.assertEqual(missing.ending, run.NotStarted("valgrind is not installed"))


class AddressSanitizerTest(unittest.TestCase):
    def test_the_sanitizers_errors_and_leaks_are_reported(self):
        said = (
            'echo "$ASAN_OPTIONS"; '
            "echo '==7==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020' >&2; "
            "echo '==7==ERROR: LeakSanitizer: detected memory leaks' >&2"
        )
        ran = run.address_sanitizer("/bin/sh", "-c", said)
        self.assertEqual(
            ran.sanitizer,
            ("AddressSanitizer: heap-use-after-free", "LeakSanitizer: detected memory leaks"),
        )
        self.assertEqual(ran.stdout, "detect_leaks=1\n")


# A stand-in for a GoogleTest program: it lists its tests, runs those its filter
# names, writes the JSON report where it is asked to, and crashes in Crash.Now.
GOOGLETEST = textwrap.dedent(
    """\
    #!/usr/bin/env python3
    import json, os, signal, sys

    TESTS = {
        "FredPtrTest.CopyIsDeep": [],
        "FredPtrTest.SelfAssignment": [
            "/src/tests/FredPtrTest.cpp:42\\nExpected equality of these values:\\n  1\\n  2\\n",
            "unknown file\\nC++ exception with description \\"boom\\" thrown in the test body.\\n",
        ],
        "Crash.Now": None,
        "Typed/0.Works": [],
    }
    arguments = dict(argument.split("=", 1) for argument in sys.argv[1:] if "=" in argument)
    if "--gtest_list_tests" in sys.argv:
        if os.environ.get("LISTING_FAILS"):
            sys.exit(1)
        print("FredPtrTest.\\n  CopyIsDeep\\n  SelfAssignment\\nCrash.\\n  Now\\n"
              "Typed/0.  # TypeParam = int\\n  Works")
        sys.exit(0)
    chosen = arguments.get("--gtest_filter", ":".join(TESTS)).split(":")
    if "Crash.Now" in chosen:
        os.kill(os.getpid(), signal.SIGSEGV)
    suites = {}
    for name in chosen:
        suite, test = name.rsplit(".", 1)
        failures = [{"failure": text, "type": ""} for text in TESTS[name]]
        ran = {"status": "RUN", "result": "COMPLETED"}
        suites.setdefault(suite, []).append({"name": test, "failures": failures, **ran})
    report = {"testsuites": [{"name": s, "testsuite": t} for s, t in suites.items()]}
    with open(arguments["--gtest_output"].removeprefix("json:"), "w") as written:
        json.dump(report, written)
    sys.exit(1 if any(TESTS[name] for name in chosen) else 0)
    """
)


class GoogleTestTest(unittest.TestCase):
    def setUp(self):
        folder = self.enterContext(tempfile.TemporaryDirectory())
        self.program = script(folder, "unit-tests", GOOGLETEST)

    def test_the_tests_are_listed_by_their_full_names(self):
        names = run.list_tests(self.program)
        self.assertEqual(
            names,
            ["FredPtrTest.CopyIsDeep", "FredPtrTest.SelfAssignment", "Crash.Now", "Typed/0.Works"],
        )
        os.environ["LISTING_FAILS"] = "1"
        self.addCleanup(os.environ.pop, "LISTING_FAILS")
        with self.assertRaisesRegex(run.RunError, "--gtest_list_tests exits with status 1"):
            run.list_tests(self.program)

    def test_each_tests_failures_are_read_from_the_report(self):
        tested = run.run_tests(
            self.program, ["FredPtrTest.CopyIsDeep", "FredPtrTest.SelfAssignment"]
        )
        self.assertFalse(tested.passed)
        self.assertEqual(tested.failed, ["FredPtrTest.SelfAssignment"])
        self.assertEqual(
            tested.results[1].failures,
            (
                run.TestFailure(
                    "/src/tests/FredPtrTest.cpp", 42, "Expected equality of these values:\n  1\n  2"
                ),
                run.TestFailure(
                    None,
                    None,
                    'unknown file\nC++ exception with description "boom" thrown in the test body.',
                ),
            ),
        )
        self.assertTrue(run.run_tests(self.program, ["FredPtrTest.CopyIsDeep"]).passed)

    def test_a_test_that_crashes_the_process_is_found_running_each_alone(self):
        together = run.run_tests(self.program, run.list_tests(self.program))
        self.assertEqual((together.run.ending, together.results), (run.Killed(11), ()))
        self.assertFalse(together.passed)
        alone = run.each_alone(
            self.program, ["Crash.Now", "FredPtrTest.CopyIsDeep", "Typed/0.Works"]
        )
        self.assertEqual(
            {test: tested.passed for test, tested in alone.items()},
            {"Crash.Now": False, "FredPtrTest.CopyIsDeep": True, "Typed/0.Works": True},
        )
        self.assertEqual(alone["Crash.Now"].run.ending, run.Killed(11))

    def test_what_failed_before_a_crash_is_read_from_what_was_printed(self):
        folder = self.enterContext(tempfile.TemporaryDirectory())
        printed = (
            "[ RUN      ] A.Passes\n[       OK ] A.Passes (0 ms)\n"
            "[ RUN      ] A.FailsThenCrashes\n/src/FredPtrTest.cpp:7: Failure\nExpected: 1\n"
            "/src/FredPtrTest.cpp:9: Failure\nand 2\n"
            "[ RUN      ] A.Crashes\n"
        )
        crashes = script(folder, "unit-tests", f"#!/bin/sh\nprintf '{printed}'\nkill -SEGV $$\n")
        tested = run.run_tests(crashes)
        self.assertFalse(tested.passed)
        self.assertEqual(
            tested.results,
            (
                run.TestResult("A.Passes", ()),
                run.TestResult(
                    "A.FailsThenCrashes",
                    (
                        run.TestFailure("/src/FredPtrTest.cpp", 7, "Expected: 1"),
                        run.TestFailure("/src/FredPtrTest.cpp", 9, "and 2"),
                    ),
                ),
            ),
        )

    def test_the_passes_of_a_run_that_failed_as_googletest_fails_need_no_run_alone(self):
        results = (
            run.TestResult("A.b", ()),
            run.TestResult("A.c", (run.TestFailure(None, None, "no"),)),
        )
        # (how the run of them all ended, whether GoogleTest's report says it, the passes kept)
        cases = [
            (run.Exited(1), True, {"A.b"}),
            (run.Exited(3), True, set()),  # a bad end after the tests may be any test's
            (run.Killed(6), True, set()),
            (run.Exited(1), False, set()),  # what it printed, not its report
        ]
        for ending, reported, kept in cases:
            with self.subTest(ending=ending, reported=reported):
                together = run.TestRun(run.Run(("unit-tests",), ending, "", ""), results, reported)
                self.assertEqual(run.passed_together(together), kept)

    def test_a_program_that_ends_badly_fails_though_its_tests_passed(self):
        folder = self.enterContext(tempfile.TemporaryDirectory())
        report = {"testsuites": [{"name": "A", "testsuite": [reported("b")]}]}
        leaves_badly = script(
            folder,
            "unit-tests",
            "#!/bin/sh\nfor argument; do case $argument in --gtest_output=json:*)\n"
            f"echo '{json.dumps(report)}' > \"${{argument#--gtest_output=json:}}\";;\n"
            "esac; done\nexit 3\n",
        )
        tested = run.run_tests(leaves_badly)
        self.assertEqual([result.passed for result in tested.results], [True])
        self.assertEqual(tested.run.ending, run.Exited(3))
        self.assertFalse(tested.passed)
        self.assertFalse(tested.passed_all(["A.b"]))

    def test_only_googletests_own_report_can_say_that_a_test_passed(self):
        folder = self.enterContext(tempfile.TemporaryDirectory())
        printed = "[ RUN      ] A.b\n[       OK ] A.b (0 ms)\n[  PASSED  ] 1 test.\n"

        def reporting(*tests, text=None):
            report = text or json.dumps({"testsuites": [{"name": "A", "testsuite": tests}]})
            return script(
                folder,
                f"reports-{len(os.listdir(folder))}",
                "#!/bin/sh\nfor argument; do case $argument in --gtest_output=json:*)\n"
                f"echo '{report}' > \"${{argument#--gtest_output=json:}}\";;\nesac; done\n",
            )

        # (the program, whether A.b and A.c pass, whether the results are the report's)
        cases = [
            ("both reported passed", reporting(reported("b"), reported("c")), True, True),
            ("one of them reported", reporting(reported("b")), False, True),
            ("one skipped", reporting(reported("b"), reported("c", "SKIPPED")), False, True),
            ("none run", reporting(), False, True),
            (
                "GoogleTest's words, no report",
                script(folder, "says", f"#!/bin/sh\nprintf '{printed}'\n"),
                False,
                False,
            ),
            ("a report that is no JSON", reporting(text="{ not json"), False, False),
            ("/bin/true", "/bin/true", False, False),
            ("/bin/false", "/bin/false", False, False),
            ("no program", Path(folder) / "missing", False, False),
        ]
        for what, program, passed, reported_by_it in cases:
            with self.subTest(what):
                tested = run.run_tests(program, ["A.b", "A.c"])
                self.assertEqual(tested.passed_all(["A.b", "A.c"]), passed)
                self.assertEqual(tested.reported, reported_by_it)


def reported(name, result="COMPLETED"):
    """A test as GoogleTest's report has it, passed."""
    return {"name": name, "status": "RUN", "result": result, "failures": []}


if __name__ == "__main__":
    unittest.main()
