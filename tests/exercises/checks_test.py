"""The checks' reading of what a run printed, of the learner's source, of a
recording and of a failed unit test, on made-up runs: no compiler, no gdb."""

import dataclasses
import re
import tempfile
import textwrap
import unittest
import unittest.mock
from pathlib import Path

from fredptr.exercises import checks, manifest
from fredptr.exercises.manifest import ROOT, OwnerExercise, ProgramExercise
from fredptr.exercises.verdicts import Place
from fredptr.variants import run

WORDS = {"part": "p", "keep": "k", "hint": "h"}
PAIR = ProgramExercise(
    name="rule-of-zero",
    edit="program.cpp",
    **WORDS,
    must_contain=("FredPtr left;",),
    must_not_contain=(r"operator\s*=", r"~\s*Pair"),
    kind="program",
    copies={"2": 0},
)
OWNER = OwnerExercise(
    name="shallow-copy",
    edit="FredPtr.cpp",
    start="shallow-copy",
    **dict(WORDS, part="the copy constructor, FredPtr::FredPtr(const FredPtr& source)"),
)
# The Fred the reset makes, Fred 1, is to be serviced through the owner of Fred 0.
RESET = ProgramExercise(
    name="used-after-destroyed", edit="program.cpp", **WORDS, kind="program", serviced={"1": 0}
)


def record(*steps, findings=(), freds=None):
    """A recording of main.cpp's steps, each (line, printed lines), in a main that
    ends at the last of them."""
    end = max((line for line, _ in steps), default=2)
    return {
        "source": {"path": "/somewhere/main.cpp", "text": "int main() {" + "\n" * (end - 1) + "}"},
        "steps": [
            {
                "line": line,
                "last_line": line,
                "function": "main",
                "code": f"statement {line};",
                "printed": list(printed),
                "events": [],
            }
            for line, printed in steps
        ],
        "findings": list(findings),
        "freds": freds or {},
        "ended": {"how": "exited", "status": 0},
    }


class OutputTest(unittest.TestCase):
    def test_the_first_difference_is_said_at_its_line_of_the_output(self):
        a, b, c = "Fred::ctor ID=0", "Fred::dtor ID=0", "Fred::ctor ID=1"
        # (expected, printed, the message, the line of the output it is at, lines named)
        cases = [
            ([a, b], [a, b], None, None, None),
            ([a, b], [a, c], "line 2 of its output is `Fred::ctor ID=1`", 2, (c, b)),
            ([a, b], [c, b], "line 1 of its output", 1, (c, a)),
            ([a, b], [a], "its output ends before line 2, `Fred::dtor ID=0`", None, (b,)),
            ([a], [a, b], "it prints more than expected from line 2", None, (b,)),
            ([a], [], "its output ends before line 1", None, (a,)),
        ]
        for expected, printed, message, line, named in cases:
            with self.subTest(printed=printed, expected=expected):
                fault = checks.output_difference(expected, printed)
                if message is None:
                    self.assertIsNone(fault)
                    continue
                self.assertIn(message, fault.message)
                self.assertEqual((fault.output_line, fault.lines), (line, named))

    def test_what_must_be_printed_must_be_printed_in_order(self):
        cases = [
            (["a", "b"], ["x", "a", "y", "b"], None),
            (["a", "b"], ["b", "a"], "it does not print `b`"),
            (["a", "a"], ["a"], "it does not print `a`"),
            (["a"], [], "it does not print `a`"),
        ]
        for wanted, printed, message in cases:
            with self.subTest(wanted=wanted, printed=printed):
                fault = checks.missing_line(wanted, printed)
                self.assertEqual(fault and fault.message.split(",")[0], message)
                self.assertIsNone(fault and fault.output_line)

    def test_the_fred_is_the_first_named_that_the_run_made(self):
        printed = ["Fred::ctor ID=0", "Fred::copy ctor ID=1"]
        cases = [
            (("Fred::dtor ID=1", "Fred::dtor ID=0"), 1),
            (("Fred::service() ID=(read from freed memory)", "Fred::dtor ID=0"), 0),
            (("Fred::dtor ID=7",), None),  # read from a destroyed Fred's memory
            (("(empty line)",), None),
        ]
        for lines, fred in cases:
            with self.subTest(lines):
                self.assertEqual(checks.fred_named(lines, printed), fred)


class KeptTest(unittest.TestCase):
    def test_a_function_kept_as_shipped_may_change_in_comments_and_spacing_alone(self):
        entry = manifest.exercise("leak-a-released-fred")
        shipped = entry.shipped.read_text(encoding="utf-8")
        main = "int main() {\n    FredPtr owner(new Fred);\n    serviceAndEmpty(owner);\n"
        self.assertIn(main, shipped)
        # (the learner's text, what is said, or None, and where)
        cases = [
            (shipped, None, None),
            (shipped.replace("{\n    FredPtr owner", "{ // mine\n\tFredPtr  owner"), None, None),
            (shipped.replace("taken->service();", "owner->service();"), None, None),
            (
                "int main();\n" + shipped,  # declared first, defined as shipped
                None,
                None,
            ),
            (
                shipped.replace(main, main + "    delete new Fred;\n"),
                "line 14 changes `main`, which the exercise asks to keep as it is: "
                "it had `return 0;` there",
                14,
            ),
            (
                shipped.replace("serviceAndEmpty(owner);\n    return", "return"),
                "line 13 changes `main`",
                13,
            ),
            (shipped.replace("int main() {", "int begin() {"), "`main` is gone", None),
        ]
        for text, said, line in cases:
            with self.subTest(said, text=text):
                failure = checks.unkept_failure(entry, text)
                if said is None:
                    self.assertIsNone(failure)
                    continue
                self.assertIn(said, failure.message)
                self.assertEqual(failure.place, Place("program.cpp", line))
        self.assertEqual(checks.main_end("void f() { g(main()); }\nint main() {\n}\n"), 3)


class PlacingTest(unittest.TestCase):
    def test_a_line_of_the_output_is_placed_at_the_statement_that_printed_it(self):
        recorded = record((4, []), (5, ["a"]), (6, ["b", "c"]), (9, []))
        cases = [(1, 5), (2, 6), (3, 6), (None, 6), (7, 9)]
        for line, statement in cases:
            with self.subTest(line):
                self.assertEqual(checks.statement_at(recorded, line), Place("main.cpp", statement))
        # A run that printed nothing ends at its last statement.
        self.assertEqual(checks.statement_at(record((3, []), (8, [])), None), Place("main.cpp", 3))
        self.assertIsNone(checks.statement_at(record(), 1))


def demo_run(*steps):
    """A run of one program, main.cpp, each step (line, printed lines)."""
    recorded = record(*steps)
    recorded["source"]["text"] = "the same program"
    for step in recorded["steps"]:
        step["function"] = "main"
    return recorded


class PrintedApartTest(unittest.TestCase):
    def test_the_statement_at_fault_is_where_the_solutions_run_printed_otherwise(self):
        copy, service = ["Fred::copy ctor ID=5"], ["Fred::service() ID=0"]
        solution = demo_run((27, ["a"]), (28, copy), (29, service), (35, ["z"]))
        # (the learner's run, the line of the statement at fault, or None)
        cases = [
            # A copy that prints nothing: line 8 of the output is the next
            # statement's, but the fault is the statement that should have printed it.
            (demo_run((27, ["a"]), (28, []), (29, service), (35, ["z"])), 28),
            (demo_run((27, ["a"]), (28, ["Fred::copy ctor ID=9"]), (29, service)), 28),
            (demo_run((27, ["a"]), (28, copy), (29, service), (35, ["z", "y"])), 35),
            # The solution's statement 28 did not run in the learner's program.
            (demo_run((27, ["a"]), (29, service), (35, ["z"])), 29),
            (demo_run((27, ["a"]), (28, copy), (29, service), (35, ["z"])), None),
        ]
        for recorded, line in cases:
            with self.subTest(line=line, steps=recorded["steps"]):
                place = checks.where_printed_apart(recorded, solution)
                self.assertEqual(place, line and Place("main.cpp", line))


class RecorderCheckTest(unittest.TestCase):
    def test_findings_then_lives_then_copies(self):
        clean = {
            "0": {"made": 0, "destroyed": 1},
            "2": {"made": 1, "destroyed": 2, "copied_from": 0},
        }
        leak = {**clean, "1": {"made": 2, "destroyed": None}}
        miscopied = {**clean, "2": {"made": 1, "destroyed": 2, "copied_from": 1}}
        shared = [{"kind": "shared", "step": 1, "fred": 0}]
        steps = [(3, []), (7, []), (9, [])]
        # (entry, the run, the message, where, the Fred)
        cases = [
            (PAIR, record(*steps, freds=clean), None, None, None),
            (
                PAIR,
                record(*steps, findings=shared, freds=leak),
                "shared at line 7",
                Place("main.cpp", 7),
                0,
            ),
            (
                OWNER,
                record(*steps, findings=shared, freds=leak),
                "shared at line 7",
                Place("main.cpp", 7),
                0,
            ),
            (
                PAIR,
                record(*steps, freds=leak),
                "Fred 1 is never destroyed",
                Place("main.cpp", 9),
                1,
            ),
            (
                PAIR,
                record(*steps, freds=miscopied),
                "Fred 2 is not a copy of Fred 0",
                Place("main.cpp", 7),
                2,
            ),
            (OWNER, record(*steps, freds=miscopied), None, None, None),  # copies are a program's
        ]
        for entry, recorded, message, place, fred in cases:
            with self.subTest(message, entry=entry.name):
                result = checks.recorder_check(entry, recorded)
                if message is None:
                    self.assertIsNone(result.failure)
                    continue
                self.assertIn(message, result.failure.message)
                self.assertEqual((result.failure.place, result.failure.fred), (place, fred))


def held(name, fred, kind="FredPtr"):
    return {name: {"kind": kind, "state": "holds", "fred": fred, "frame": "main"}}


def serviced_run(first_fred_copied, service, holders):
    """A run that makes Fred 0 in owner, then Fred 1 (a copy of Fred 0, or not),
    resets owner to Fred 2, then prints service, with holders after it."""
    service_step = {"line": 9, "code": "s;", "printed": service, "holders": holders}
    steps = [
        {"line": 6, "code": "a;", "printed": ["Fred::ctor ID=0"], "holders": held("owner", 0)},
        {"line": 7, "code": "b;", "printed": [], "holders": holders},
        {"line": 8, "code": "c;", "printed": [], "holders": holders},
        service_step,
    ]
    freds = {
        "0": {"made": 0, "destroyed": 2, "copied_from": None},
        "1": {"made": 1, "destroyed": 3, "copied_from": 0 if first_fred_copied else None},
        "2": {"made": 2, "destroyed": 3, "copied_from": None},
    }
    for step in steps:
        step.update(function="main", last_line=step["line"], events=[])
    # The Fred that service serves as the recorder sees it, which is the one it prints.
    for line in service:
        serviced = re.fullmatch(r"Fred::service\(\) ID=(\d+)", line)
        service_step["events"].append({"event": "serviced", "fred": int(serviced[1])})
    return {
        "source": {"path": "/l/program.cpp", "text": "int main() {" + "\n" * 8 + "}"},
        "steps": steps,
        "findings": [],
        "freds": freds,
        "ended": {"how": "exited", "status": 0},
    }


class ServiceTest(unittest.TestCase):
    def test_the_fred_serviced_is_the_one_the_named_owner_holds(self):
        service = ["Fred::service() ID=1"]
        owner_holds_1 = {**held("owner", 1), **held("watched", 2, "reference")}
        # (Fred 1 a copy of Fred 0, what the service step printed, its holders,
        # what the failure says, or None for a pass)
        cases = [
            (False, service, owner_holds_1, None),
            (
                True,
                service,
                {**held("owner", 2), **held("watched", 1, "value")},
                "line 9 services Fred 1, a copy of Fred 0, held by `watched` (a value): "
                "the exercise asks for a service of the Fred that `owner` holds",
            ),
            (
                True,
                service,
                {**held("owner", 2), **held("kept", 1)},
                "held by `kept` (a FredPtr)",
            ),
            (False, service, {}, "Fred 1 held by nothing the program names"),
            (False, ["Fred::service() ID=2"], owner_holds_1, "Fred 1 is never serviced"),
        ]
        for copied, printed, holders, message in cases:
            with self.subTest(message, holders=holders):
                result = checks.recorder_check(RESET, serviced_run(copied, printed, holders))
                if message is None:
                    self.assertIsNone(result.failure, result.said)
                    continue
                self.assertIn(message, result.failure.message)
                self.assertEqual(result.failure.fred, 1)
                if "never" not in message:
                    self.assertEqual(result.failure.place, Place("program.cpp", 9))


class MainReturnsTest(unittest.TestCase):
    def test_a_run_counts_only_where_main_gets_to_its_end(self):
        plain = "int main() {\n    work();\n    return 0;\n}\n"
        # The demo's: main's end is the end of its handler.
        guarded = "int main() try {\n    work();\n} catch (...) {\n    return 1;\n}\n"
        declared = "int main();\nvoid f() {}\nint main() {\n    std::exit(0);\n}\n"
        one_line = "int main() { work(); return 0; }\n"
        exited = {"how": "exited", "status": 0}
        killed = {"how": "signal", "signal": "SIGSEGV"}
        # (text, each step's (function, line), how it ended, what is said, or None)
        cases = [
            (plain, [("main", 2), ("main", 3), ("main", 4)], exited, None),
            (guarded, [("main", 2), ("main", 5)], exited, None),
            (one_line, [("main", 1)], exited, None),
            (plain, [("main", 2), ("work", 7)], exited, "exited with status 0 at line 7"),
            (guarded, [("main", 2), ("main", 3)], killed, "ended by SIGSEGV at line 3"),
            (declared, [("main", 4)], exited, "main does not return"),
            (plain, [(None, None)], exited, "main never runs: the program exited with status 0"),
            (plain, [], exited, "main never runs"),
        ]
        for text, steps, ended, said in cases:
            with self.subTest(text=text, steps=steps):
                recorded = {
                    "source": {"path": "/somewhere/program.cpp", "text": text},
                    "steps": [
                        {
                            "function": function,
                            "line": line,
                            "last_line": line,
                            "code": "c;",
                            "events": [],
                        }
                        for function, line in steps
                    ],
                    "findings": [],
                    "freds": {},
                    "ended": ended,
                }
                failure = checks.recorder_check(
                    dataclasses.replace(PAIR, copies={}), recorded
                ).failure
                if said is None:
                    self.assertIsNone(failure)
                    continue
                self.assertIn(said, failure.message)
                self.assertEqual(failure.place.file, "program.cpp")
                # A check of the project's own program places nothing in it.
                self.assertIsNone(checks.recorder_check(OWNER, recorded).failure.place)


def acted(*steps):
    """A run of program.cpp's steps, each (line, printed lines, its events as
    (event, Fred)), whose Freds are those made in it."""
    made = {fred for _, _, events in steps for kind, fred in events if kind in ("made", "copied")}
    return {
        "source": {"path": "/l/program.cpp"},
        "steps": [
            {
                "line": line,
                "printed": printed,
                "events": [{"event": e, "fred": f} for e, f in events],
            }
            for line, printed, events in steps
        ],
        "freds": {str(fred): {} for fred in made},
    }


class DeedsTest(unittest.TestCase):
    def test_what_a_fred_must_do_is_what_the_record_saw_it_do(self):
        ctor, service = "Fred::ctor ID=0", "Fred::service() ID=0"
        real = [(4, [ctor], [("made", 0)]), (5, [service], [("serviced", 0)])]
        # Fred 0 is real, and the service line is the program's own.
        said_only = [(4, [ctor], [("made", 0)]), (5, [service], [])]
        no_fred = [(3, [ctor], []), (4, [service], []), (5, ["Fred::dtor ID=0"], [])]
        copies = [(7, [], [("copied", 4)]), (8, [], [("destroyed", 2)])]
        # (must_print, the run, what is said, where, the Fred), or None for a pass
        cases = [
            ([service], real, None, None, None),
            ([service, "any words"], real, None, None, None),  # the program check's to see
            (
                [service],
                said_only,
                "`Fred::service() ID=0` is printed at line 5, but no Fred 0",
                5,
                0,
            ),
            ([ctor, service], no_fred, "is printed at line 3, but no Fred 0 is made", 3, None),
            (["Fred::dtor ID=0"], real, "Fred 0 is never destroyed, which the exercise", None, 0),
            (
                ["Fred::dtor ID=2", "Fred::copy ctor ID=4"],
                copies,
                "Fred 4 is made as a copy, but not after `Fred::dtor ID=2`",
                8,
                4,
            ),
            # Never done: at the statement whose run was to do it after the one before.
            (
                ["Fred::copy ctor ID=4", "Fred::copy ctor ID=5"],
                copies,
                "Fred 5 is never made as a copy, which the exercise asks for",
                7,
                None,
            ),
        ]
        for must_print, steps, said, line, fred in cases:
            with self.subTest(must_print=must_print, said=said):
                entry = dataclasses.replace(PAIR, must_print=tuple(must_print))
                failure = checks.undone(entry, acted(*steps))
                if said is None:
                    self.assertIsNone(failure)
                    continue
                self.assertIn(said, failure.message)
                place = Place("program.cpp", line) if line else None
                self.assertEqual(
                    (failure.check, failure.place, failure.fred), ("recorder", place, fred)
                )

    def test_a_deed_never_done_is_placed_where_the_solutions_run_does_it(self):
        four, five = "Fred::copy ctor ID=4", "Fred::copy ctor ID=5"
        entry = dataclasses.replace(PAIR, must_print=(four, "Fred::dtor ID=3", five))
        # The assignment at line 21 copies one Fred of two; line 15 destroys Fred 3.
        mine = acted((19, ["a"], []), (21, ["b"], [("copied", 4)]), (15, [], [("destroyed", 3)]))
        theirs = acted((19, ["a"], []), (21, ["b"], [("copied", 4), ("copied", 5)]), (15, [], []))
        for record in (mine, theirs):
            record["source"]["text"] = f"{id(record)}"  # two programs, lined up by output
        # (the solution's record, or None, the line the failure is placed at)
        for solution, line in [(theirs, 21), (None, 15)]:
            with self.subTest(solved=solution is not None):
                failure = checks.undone(entry, mine, lambda: solution)
                self.assertIn("Fred 5 is never made as a copy", failure.message)
                self.assertEqual(failure.place, Place("program.cpp", line))


def tested(ending, *results, reported=True):
    return run.TestRun(run.Run((), ending, "", ""), tuple(results), reported)


class UnitTestFailureTest(unittest.TestCase):
    def test_a_test_fails_by_its_first_assertion_or_by_what_its_report_lacks(self):
        test_file = ROOT / "testing" / "FredPtrTest.cpp"
        failures = (
            run.TestFailure(str(test_file), 250, "Expected: 1\n  a\n"),
            run.TestFailure(str(test_file), 251, "second"),
        )
        test = "FredPtrTest.Copy"
        # (its run alone, what is said, where, whether only how a run ended is known)
        cases = [
            (
                tested(run.Exited(1), run.TestResult(test, failures)),
                "FredPtrTest.Copy fails at testing/FredPtrTest.cpp:250:\nExpected: 1\n  a",
                Place("FredPtrTest.cpp", 250),
                False,
            ),
            (
                tested(run.Killed(6), reported=False),
                "FredPtrTest.Copy: it crashed: it is killed by SIGABRT",
                Place("FredPtrTest.cpp"),
                True,
            ),
            (
                tested(run.Killed(11), run.TestResult(test, ())),
                "FredPtrTest.Copy: it passes, but then the program is killed by SIGSEGV",
                Place("FredPtrTest.cpp"),
                True,
            ),
            (
                tested(run.Exited(0), run.TestResult(test, (), completed=False)),
                "FredPtrTest.Copy: it was skipped, which is no pass",
                None,
                False,
            ),
            (
                tested(run.Exited(0), run.TestResult("Other.Test", ())),
                "FredPtrTest.Copy: GoogleTest's report does not name it: no such test ran",
                None,
                False,
            ),
            (
                tested(run.Exited(0), reported=False),
                "FredPtrTest.Copy: no report of GoogleTest's says it passed: "
                "the program exits with status 0 without one",
                None,
                False,
            ),
            (
                tested(run.NotStarted("/x/unit-tests does not exist"), reported=False),
                "the unit tests could not be started: /x/unit-tests does not exist",
                None,
                False,
            ),
        ]
        for ran, message, place, crashed in cases:
            with self.subTest(message):
                failure = checks.unit_test_failure(test, ran)
                self.assertEqual((failure.message, failure.place), (message, place))
                self.assertEqual(failure.crashed, crashed)

    def test_a_failed_test_is_placed_at_the_member_under_repair(self):
        test_file = ROOT / "testing" / "FredPtrTest.cpp"
        failures = (
            run.TestFailure(str(test_file), 250, "Expected: 1\n  a\n"),
            run.TestFailure(str(test_file), 251, "second"),
        )
        failed = tested(run.Exited(1), run.TestResult("FredPtrTest.Copy", failures))
        crashed = tested(run.Killed(6), reported=False)
        copy_at_3 = "#include <x>\n\nFredPtr::FredPtr(const FredPtr& source) : m_ptr(0) {}\n"
        deleted = "class FredPtr {\n    FredPtr(const FredPtr&) = delete;\n};\n"
        with tempfile.TemporaryDirectory() as folder:
            copy = Path(folder)
            tests = copy / "Tests.cpp"
            tests.write_text("\nTEST_F(FredPtrTest, Copy) {\n}\n", encoding="utf-8")
            # (the learner's FredPtr.cpp and FredPtr.h, the run, the place, the message)
            cases = [
                (
                    copy_at_3,
                    "",
                    failed,
                    Place("FredPtr.cpp", 3),
                    "FredPtrTest.Copy fails at testing/FredPtrTest.cpp:250, with the copy "
                    "constructor you repair:\nExpected: 1\n  a",
                ),
                (
                    copy_at_3,
                    "",
                    crashed,
                    Place("FredPtr.cpp", 3),
                    f"FredPtrTest.Copy (at {tests}:2): it crashed, with the copy constructor "
                    "you repair: it is killed by SIGABRT",
                ),
                # A member deleted runs in no test, and one missing is said to be.
                ("", deleted, failed, Place("FredPtr.cpp"), "250:\n"),
                (
                    "",
                    "// the owner\nclass FredPtr {\n};\n",
                    failed,
                    Place("FredPtr.h", 2),  # where it would be declared
                    "declares no copy constructor of its own:",
                ),
            ]
            for source, header, ran, place, message in cases:
                with self.subTest(message):
                    (copy / "FredPtr.cpp").write_text(source, encoding="utf-8")
                    (copy / "FredPtr.h").write_text(header, encoding="utf-8")
                    failure = checks.unit_test_failure(
                        "FredPtrTest.Copy",
                        ran,
                        OWNER,
                        copy,
                        [tests],
                    )
                    self.assertEqual(failure.place, place)
                    self.assertIn(message, failure.message)
                    self.assertEqual(failure.crashed, ran is crashed)


class UnitTestCheckTest(unittest.TestCase):
    """The check on stand-ins for a test program, which are shell scripts."""

    def program(self, text):
        path = Path(self.enterContext(tempfile.TemporaryDirectory())) / "unit-tests"
        path.write_text(text, encoding="utf-8")
        path.chmod(0o755)
        return path

    def reporting(self, passed, exit_status=0, together_fails=False):
        """A program that reports each test of passed that it is asked to run as
        passed, and exits with exit_status; or, if together_fails, one that
        passes each test alone and fails them together."""
        test = '{\\"name\\": \\"$test\\", \\"status\\": \\"RUN\\", \\"result\\": \\"COMPLETED\\"}'
        suite = '{\\"testsuites\\": [{\\"name\\": \\"A\\", \\"testsuite\\": [$tests]}]}'
        return self.program(
            textwrap.dedent(
                f"""\
                #!/bin/sh
                for argument; do case $argument in
                    --gtest_output=json:*) report=${{argument#--gtest_output=json:}};;
                    --gtest_filter=*) chosen=${{argument#--gtest_filter=}};;
                esac; done
                case "{together_fails}:$chosen" in True:*:*) exit 1;; esac
                tests=""
                for test in $(echo "$chosen" | tr ':' ' '); do
                    test=${{test#A.}}
                    case " {' '.join(passed)} " in *" $test "*)
                        tests="$tests${{tests:+, }}{test}";;
                    esac
                done
                echo "{suite}" > "$report"
                exit {exit_status}
                """
            )
        )

    def test_a_test_passes_only_where_googletests_report_names_it_passed(self):
        printed = "[ RUN      ] A.b\n[       OK ] A.b (0 ms)\n[  PASSED  ] 2 tests.\n"
        # (what the program is, it, what the check says, the failure's message, or None)
        cases = [
            ("both passed", self.reporting(["b", "c"]), "2 of 2 pass", None),
            ("one passed", self.reporting(["b"]), "1 of 2 pass; first failing A.c", "no such test"),
            ("none run", self.reporting([]), "0 of 2 pass", "A.b: GoogleTest's report does not"),
            (
                "GoogleTest's words, and no report",
                self.program(f"#!/bin/sh\nprintf '{printed}'\n"),
                "0 of 2 pass",
                "A.b: no report of GoogleTest's says it passed",
            ),
            (
                "/bin/false",
                Path("/bin/false"),
                "0 of 2 pass: none ran",
                "none of the 2 tests ran: the program exits with status 1 before GoogleTest",
            ),
            (
                "a crash before any test",
                self.program("#!/bin/sh\nkill -SEGV $$\n"),
                "0 of 2 pass: none ran",
                "none of the 2 tests ran: the program is killed by SIGSEGV",
            ),
            ("none", Path("/no/unit-tests"), "0 of 2 pass", "could not be started: /no/unit-tests"),
            (
                "passed, then a bad end",
                self.reporting(["b", "c"], exit_status=3),
                "0 of 2 pass",
                "A.b: it passes, but then the program exits with status 3",
            ),
            (
                "each passes alone only",
                self.reporting(["b", "c"], together_fails=True),
                "each passes on its own, but the run of them all does not say so",
                "it exits with status 1",
            ),
        ]
        for what, program, said, message in cases:
            with self.subTest(what):
                result = checks.unit_test_check(program, ["A.b", "A.c"])
                self.assertIn(said, result.said)
                if message is None:
                    self.assertIsNone(result.failure)
                    continue
                self.assertIn(message, result.failure.message)


# What memcheck says of an owner whose destructor deletes a Fred twice.
DELETED_TWICE = """\
==7== Invalid read of size 4
==7==    at 0x10A717: Fred::~Fred() (Fred.cpp:16)
==7==    by 0x10A62E: FredPtr::deleteOwned() (FredPtr.cpp:69)
==7==    by 0x10A361: main (main.cpp:12)
==7==  Address 0x4d6fc80 is 0 bytes inside a block of size 4 free'd
==7==    at 0x484499B: operator delete(void*, unsigned long) (in /usr/libexec/vg.so)
==7==
"""

STILL_REACHABLE = """\
==7== 4,096 bytes in 1 blocks are still reachable in loss record 1 of 1
==7==    at 0x4840808: malloc (in /usr/libexec/vg.so)
==7==    by 0x10A361: main (main.cpp:12)
==7==
"""


class MemcheckCheckTest(unittest.TestCase):
    def test_its_first_fault_is_placed_in_the_learners_files_where_it_can_be(self):
        read = (
            "Invalid read of size 4 (Address 0x4d6fc80 is 0 bytes inside a block of size 4 "
            "free'd)"
        )
        with tempfile.TemporaryDirectory() as folder:
            stand_in = Path(folder) / "valgrind"
            said, ending = Path(folder) / "said.txt", Path(folder) / "ending"
            stand_in.write_text(f"#!/bin/sh\ncat {said} >&2\n. {ending}\n", encoding="utf-8")
            stand_in.chmod(0o755)
            copy = Path(folder) / "learn"
            copy.mkdir()
            (copy / "FredPtr.cpp").write_text("", encoding="utf-8")
            aborts = "kill -ABRT $$"
            # (what memcheck says, how it ends, the learner's folder, the place, what is said)
            cases = [
                (DELETED_TWICE, "exit 99", copy, Place("FredPtr.cpp", 69), read),
                (DELETED_TWICE, "exit 99", None, Place("Fred.cpp", 16), read),
                # Said first, a block still reachable is no fault, and is not shown.
                (STILL_REACHABLE + DELETED_TWICE, "exit 99", copy, Place("FredPtr.cpp", 69), read),
                (
                    STILL_REACHABLE,
                    aborts,
                    copy,
                    None,
                    "under memcheck, it is killed by SIGABRT",
                ),
                (
                    "main: FredPtr.cpp:40: Assertion `m_ptr != 0' failed.\n" + STILL_REACHABLE,
                    aborts,
                    copy,
                    None,
                    "under memcheck, it is killed by SIGABRT: main: FredPtr.cpp:40: Assertion "
                    "`m_ptr != 0' failed.",
                ),
            ]
            for memcheck_said, ends, learners, place, shown in cases:
                with self.subTest(memcheck_said[:40], ends=ends, learners=learners):
                    said.write_text(memcheck_said, encoding="utf-8")
                    ending.write_text(ends + "\n", encoding="utf-8")
                    result = checks.memcheck_check(Path("/bin/true"), [str(stand_in)], learners)
                    self.assertEqual((result.said, result.failure.place), (shown, place))


class TimeLimitTest(unittest.TestCase):
    def test_a_recording_stopped_at_a_limit_says_so_before_anything_else(self):
        leaked = [{"kind": "leak", "fred": 0, "step": 1}]
        for ended, after in [
            ({"how": "time limit", "seconds": 10, "steps": 2}, "10 s"),
            ({"how": "step limit", "steps": 2000, "unfinished": False}, "2000 steps"),
        ]:
            with self.subTest(ended["how"]):
                recorded = dict(record((3, []), (4, []), findings=leaked), ended=ended)
                said = f"the recorder stopped the program after {after} at line 4"
                failure = checks.recorder_check(PAIR, recorded).failure
                self.assertEqual(failure.message, f"{said} (`statement 4;`): does it end?")
                self.assertEqual((failure.place, failure.stopped), (Place("main.cpp", 4), True))
                # Nor is the program run again, to be stopped as late.
                program = checks.program_check(OWNER, Path("/no/program"), [], "", recorded)
                self.assertIn(said, program.failure.message)
        self.assertIsNone(checks.time_limit_failure("recorder", record((3, []))))

    def test_a_run_that_does_not_end_is_stopped_at_its_limit(self):
        folder = Path(self.enterContext(tempfile.TemporaryDirectory()))
        sleeps = folder / "sleeps"
        runs = folder / "runs"
        sleeps.write_text(
            f"#!/bin/sh\necho run >> {runs}\n"
            "printf '[ RUN      ] A.b\\n[       OK ] A.b\\n[ RUN      ] A.c\\n'\n"
            "exec sleep 30\n",
            encoding="utf-8",
        )
        sleeps.chmod(0o755)
        cases = [
            (
                lambda: checks.program_check(PAIR, sleeps, None, ""),
                "the program was stopped after 0.5 s: does it end?",
            ),
            (
                lambda: checks.unit_test_check(sleeps, ["A.b", "A.c"]),
                "the unit tests were stopped after 0.5 s in A.c: does it end?",
            ),
            (
                lambda: checks.memcheck_check(sleeps, ["/bin/sh", "-c", 'exec "$0"']),
                "memcheck was stopped after 0.5 s: does the program end?",
            ),
        ]
        limits = dict.fromkeys(checks.TIME_LIMITS, 0.5)
        for checked, said in cases:
            with self.subTest(said), unittest.mock.patch.dict(checks.TIME_LIMITS, limits):
                runs.unlink(missing_ok=True)
                failure = checked().failure
                self.assertEqual((failure.message, failure.stopped), (said, True))
                # Once: the tests are not run again each alone, to be stopped as late.
                self.assertEqual(runs.read_text(), "run\n")


if __name__ == "__main__":
    unittest.main()
