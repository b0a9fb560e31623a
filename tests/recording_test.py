#!/usr/bin/env python3
"""Records the small programs in examples/learner_programs/ and checks the facts of each record:
which step made and destroyed each Fred, which Fred each copy came from, each holder
and each finding. Line numbers are found from the programs' own text, so that the
tests follow an edit.

Usage: recording_test.py --programs DIR --playground PROGRAM [--gdb GDB] [unittest arguments]
where DIR is the folder the learners' programs are built in; run by CTest in the
debug preset as ownership.programs.CLASS, one test for each class. (tests/settings.py
says how every test script takes its settings.)
"""

import argparse
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path
from xml.etree import ElementTree

from fredptr.recording import launch

import settings

HERE = Path(__file__).resolve().parent
RECORDER = HERE.parent / "tools" / "ownership.py"
PROGRAMS = PLAYGROUND = None
GDB = "gdb"


def parser():
    parser = argparse.ArgumentParser()
    parser.add_argument("--programs", type=Path, required=True)
    parser.add_argument("--playground", required=True)
    parser.add_argument("--gdb", default="gdb")
    return parser


def configure(args):
    global PROGRAMS, PLAYGROUND, GDB
    PROGRAMS, PLAYGROUND, GDB = args.programs, args.playground, args.gdb


def setUpModule():  # noqa: N802, the name unittest looks for
    if PROGRAMS is None:
        settings.from_environment(parser(), configure)


def run_recorder(*arguments):
    return subprocess.run(
        [sys.executable, str(RECORDER), "--gdb", GDB, "--quiet", *arguments],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        timeout=120,
        check=False,
    )


def recorded(name, **options):
    """The record of a learner's program, made in this process as every tool makes
    it, and held to what every record must keep."""
    program = str(PROGRAMS / f"learner-{name}")
    data = launch.record(program, gdb=GDB, **options)
    check_record(data, program, options.get("stdin"), options.get("arguments", ()))
    return Record(data, name)


OWNER_KINDS = {"FredPtr", "unique_ptr"}
KINDS = OWNER_KINDS | {"shared_ptr", "pointer", "reference", "value"}
STATES = {"empty", "holds", "null", "dangling", "unknown"}
WARNINGS = {"threads", "fork", "own buffering", "static"}
FINDINGS = {
    "leak",
    "shared",
    "use after destroy",
    "double delete",
    "empty dereference",
    "step limit",
    "time limit",
}
# A recorder failure keeps what was recorded, but no test program may cause one.
ENDINGS = {"exited", "signal", "step limit", "time limit"}
FREED = re.compile(r"ID=\(read from freed memory\)$")


def check_record(data, program, stdin, arguments):
    """What holds of every record, whatever the program: its kinds are the
    documented ones, a sole owner's Fred never vanishes unexplained, two sole
    owners of one Fred come with a shared finding, and it printed what the program
    prints outside the recorder."""
    steps, findings = data["steps"], data["findings"]
    assert data["ended"]["how"] in ENDINGS, data["ended"]
    assert set(data["warnings"]) <= WARNINGS, data["warnings"]
    assert {finding["kind"] for finding in findings} <= FINDINGS, findings
    for step in steps:
        for key, holder in step["holders"].items():
            assert holder["kind"] in KINDS and holder["state"] in STATES, (key, holder)
    found = {(finding["step"], finding["fred"]) for finding in findings}
    last = len(steps) - 1
    for index in range(1, len(steps)):
        before, after = steps[index - 1]["holders"], steps[index]["holders"]
        owned_after = {h["fred"] for h in after.values() if h["kind"] in OWNER_KINDS}
        for key, holder in before.items():
            if holder["kind"] not in OWNER_KINDS or holder["state"] != "holds":
                continue
            fred = holder["fred"]
            if key in after:  # still there: released or reset, which is no loss
                continue
            assert (
                data["freds"][fred]["destroyed"] == index
                or fred in owned_after
                or (index, fred) in found
                or index == last
            ), f"{key} lost Fred {fred} at step {index + 1}, unexplained"
    shared_findings = {finding["fred"] for finding in findings if finding["kind"] == "shared"}
    for index, step in enumerate(steps):
        owners = {}
        for key, holder in step["holders"].items():
            if holder["kind"] in OWNER_KINDS and holder["state"] == "holds":
                owners.setdefault(holder["fred"], []).append(key)
        for fred, keys in owners.items():
            assert len(keys) < 2 or fred in shared_findings, f"{keys} share Fred {fred}"
    # What the program prints outside, with address randomisation off; as many
    # lines of it as the record has when a limit stopped the run.
    printed = [line for step in steps for line in step["printed"]]
    with open(stdin or os.devnull, "rb") as given:
        outside = printed_outside(
            ["setarch", "-R", program, *arguments],
            given,
            None if data["ended"]["how"] == "exited" else len(printed),
        )
    expected = outside.decode("utf-8", "replace").split("\n")
    if data["ended"]["how"] == "exited":
        assert len(printed) in (len(expected), len(expected) - 1), (printed, expected)
    for line, real in zip(printed, expected):
        assert line == real or (
            FREED.search(line) and real.startswith(line[: line.index("ID=")])
        ), (line, real)


def printed_outside(command, stdin, lines=None, seconds=10):
    """What a program prints: all of it, or its first lines, read as they come,
    with the program then stopped; what it printed in the time given if not."""
    run = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    deadline, out = time.monotonic() + seconds, b""
    try:
        while lines is None or out.count(b"\n") < lines:
            ready, _, _ = select.select([run.stdout], [], [], max(deadline - time.monotonic(), 0))
            data = os.read(run.stdout.fileno(), 65536) if ready else b""
            if not data:  # the program has ended, or the time is up
                break
            out += data
    finally:
        run.kill()
        run.wait()
        run.stdout.close()
    return out


class Record:
    """A record, asked about by the source lines of its program."""

    def __init__(self, data, name):
        self.data = data
        self.source = (
            (HERE.parent / "examples" / "learner_programs" / f"{name}.cpp").read_text().splitlines()
        )

    def line(self, text):
        """The number of the line that holds text."""
        return next(number for number, line in enumerate(self.source, 1) if text in line)

    def step_line(self, index):
        return self.data["steps"][index]["line"]

    def life(self, fred):
        """A Fred's life as (line made, line destroyed or None, copied from)."""
        life = self.data["freds"][fred]
        destroyed = life["destroyed"]
        return (
            self.step_line(life["made"]),
            None if destroyed is None else self.step_line(destroyed),
            life["copied_from"],
        )

    def holders_after(self, text, occurrence=0):
        """The holders after the step of the line that holds text, as key -> state
        ("Fred 3", "empty", ...)."""
        line = self.line(text)
        steps = [step for step in self.data["steps"] if step["line"] == line]
        return {
            key: holder["state"]
            if holder["fred"] is None
            else f"{holder['state']} {holder['fred']}"
            for key, holder in steps[occurrence]["holders"].items()
        }

    def findings(self):
        return [
            (finding["kind"], self.step_line(finding["step"]), finding["fred"])
            for finding in self.data["findings"]
        ]


class EditedScenarioTest(unittest.TestCase):
    """The demo's scenario with the edits a learner makes first."""

    @classmethod
    def setUpClass(cls):
        cls.record = recorded("edits")

    def test_every_owner_is_a_holder_whatever_its_name(self):
        holders = self.record.holders_after("FredPtr t(p);")
        self.assertEqual(
            holders,
            {"p": "holds 3", "q": "holds 0", "r": "holds 1", "copy": "holds 4", "t": "holds 5"},
        )

    def test_two_declarations_on_one_line_are_two_holders(self):
        self.assertEqual(
            self.record.holders_after("FredPtr p(nullptr), q(new Fred);"),
            {"p": "empty", "q": "holds 0"},
        )

    def test_a_declaration_over_two_lines_is_one_step(self):
        step = next(step for step in self.record.data["steps"] if "handed" in step["code"])
        self.assertEqual(step["code"], "Fred* const handed = q.release();")
        self.assertEqual(self.record.holders_after("delete handed;")["handed"], "dangling 0")

    def test_a_nested_block_ends_where_its_brace_is(self):
        r = self.record
        self.assertEqual(r.life(6), (r.line("FredPtr inner"), r.line("FredPtr inner") + 1, None))
        self.assertEqual(r.data["ended"], {"how": "exited", "status": 0})

    def test_each_life_and_copy_is_where_the_program_has_it(self):
        r = self.record
        end = len(r.source)
        while r.source[end - 1].strip() != "}":
            end -= 1
        self.assertEqual(
            [r.life(fred) for fred in range(6)],
            [
                (r.line("q(new Fred)"), r.line("delete handed"), None),
                (r.line("FredPtr r("), end, None),
                (r.line("p.reset"), r.line("p = r"), None),
                (r.line("p = r"), end, 1),
                (r.line("FredPtr copy"), end, 3),
                (r.line("FredPtr t"), end, 3),
            ],
        )
        self.assertEqual(r.findings(), [])


class FunctionsTest(unittest.TestCase):
    """Owners through the learner's functions, loops, std::unique_ptr and values."""

    @classmethod
    def setUpClass(cls):
        cls.record = recorded("functions")

    def test_the_learners_functions_are_stepped_into_with_their_frames_named(self):
        functions = {step["function"] for step in self.record.data["steps"]}
        self.assertEqual(functions, {"main", "make", "use"})
        self.assertEqual(self.record.holders_after("owner->service();")["use::owner"], "holds 1")

    def test_an_owner_returned_by_value_is_held_by_the_caller(self):
        self.assertEqual(
            self.record.holders_after("return FredPtr(new Fred);"), {"made": "holds 0"}
        )
        self.assertEqual(self.record.findings(), [])

    def test_a_parameter_by_value_is_a_copy_the_caller_destroys_once_the_call_returns(self):
        r = self.record
        self.assertEqual(r.life(1), (r.line("use(made);"), r.line("use(made);"), 0))
        destroyed = r.data["steps"][r.data["freds"][1]["destroyed"]]
        self.assertTrue(destroyed.get("continued"))
        # The callee's closing brace comes first, and the parameter still lives there.
        end = next(s for s in r.data["steps"] if s["function"] == "use" and s["code"] == "}")
        self.assertEqual(end["holders"]["use::owner"]["fred"], 1)

    def test_an_owner_in_a_loop_lives_one_pass(self):
        r = self.record
        self.assertEqual(r.life(2), (r.line("FredPtr looped"), r.line("FredPtr looped") + 1, None))
        self.assertEqual([step["line"] for step in r.data["steps"]].count(r.line("for (")), 3)

    def test_unique_ptr_and_values_are_holders(self):
        holders = self.record.holders_after("value.service();")
        self.assertEqual(holders, {"made": "holds 0", "unique": "holds 3", "value": "holds 4"})


class MembersTest(unittest.TestCase):
    """Holders inside structs and arrays, a line of two statements, and a program's
    input and arguments."""

    @classmethod
    def setUpClass(cls):
        with tempfile.NamedTemporaryFile("w", suffix=".txt") as stdin:
            stdin.write("typed\n")
            stdin.flush()
            cls.record = recorded("members", stdin=stdin.name, arguments=["one", "--two"])

    def test_members_and_elements_are_holders(self):
        self.assertEqual(
            self.record.holders_after("pair.watcher = "),
            {"pair.owner": "holds 0", "pair.watcher": "holds 0"},
        )
        holders = self.record.holders_after("FredPtr owners[2]")
        self.assertEqual((holders["owners[0]"], holders["owners[1]"]), ("empty", "holds 1"))

    def test_two_statements_on_a_line_are_one_step(self):
        r = self.record
        steps = [step for step in r.data["steps"] if step["line"] == r.line("first.reset")]
        self.assertEqual(len(steps), 1)
        self.assertEqual(steps[0]["code"], "FredPtr first(new Fred); first.reset(nullptr);")
        self.assertEqual(r.life(2), (r.line("first.reset"), r.line("first.reset"), None))

    def test_the_program_gets_its_input_and_its_arguments(self):
        printed = [line for step in self.record.data["steps"] for line in step["printed"]]
        self.assertEqual(
            [line for line in printed if not line.startswith("Fred::")],
            ["read typed", "one", "--two"],
        )
        made = [
            step
            for step in self.record.data["steps"]
            if step["line"] == self.record.line("FredPtr made")
        ]
        self.assertEqual(len(made), 2)

    def test_a_function_ends_in_one_step_however_it_cleans_up(self):
        r = self.record
        ends = [step for step in r.data["steps"] if step["line"] == len(r.source)]
        self.assertEqual(len(ends), 1)
        self.assertEqual(r.data["steps"][-1]["line"], len(r.source))
        self.assertEqual({step["function"] for step in r.data["steps"]}, {"main"})
        # g++ gives part of this statement's code the closing brace's line.
        made_on_the_heap = r.line("Pair* boxed")
        self.assertEqual(r.life(5), (made_on_the_heap, made_on_the_heap + 1, None))


class FindingsTest(unittest.TestCase):
    """Each kind of finding, at the line where it happens."""

    def test_a_fred_nothing_points_at_is_a_leak_and_a_vectors_are_not(self):
        r = recorded("leak")
        self.assertEqual(r.findings(), [("leak", r.line("lost = nullptr;"), 2)])
        self.assertEqual(r.life(2), (r.line("FredPtr owner"), None, None))

    def test_two_owners_of_one_fred_share_it_and_delete_it_twice(self):
        r = recorded("shared")
        end = r.line("return 0;") + 1
        self.assertEqual(
            r.findings(), [("shared", r.line("FredPtr second"), 0), ("double delete", end, 0)]
        )
        self.assertEqual(r.data["ended"]["how"], "signal")
        self.assertEqual(r.data["ended"]["signal"], "SIGABRT")
        # The second destructor reads its identifier from freed memory: garbage.
        printed = [line for step in r.data["steps"] for line in step["printed"]]
        self.assertEqual(
            printed[-2:], ["Fred::dtor ID=0", "Fred::dtor ID=(read from freed memory)"]
        )

    def test_an_empty_dereference_keeps_the_assertions_message(self):
        r = recorded("empty_dereference")
        self.assertEqual(r.findings(), [("empty dereference", r.line("empty->service()"), None)])
        self.assertIn("Assertion `m_ptr != 0' failed", r.data["findings"][0]["message"])
        self.assertEqual(r.holders_after("empty->service()"), {"held": "holds 0", "empty": "empty"})

    def test_an_exception_unwinds_its_owners_and_a_dangling_pointer_is_used(self):
        r = recorded("exception")
        self.assertEqual(r.life(0), (r.line("FredPtr unwound"), r.line("catch"), None))
        self.assertEqual(r.findings(), [("use after destroy", r.line("dangling->service()"), 2)])

    def test_an_endless_program_stops_at_the_step_limit(self):
        r = recorded("endless", max_steps=25)
        self.assertEqual(len(r.data["steps"]), 25)
        self.assertEqual(r.data["ended"]["how"], "step limit")
        self.assertEqual([kind for kind, _, _ in r.findings()], ["step limit"])


class CallsTest(unittest.TestCase):
    """Recursion, lambdas and local structs."""

    @classmethod
    def setUpClass(cls):
        cls.record = recorded("calls")

    def test_a_new_call_renames_no_holder_of_an_outer_one(self):
        r = self.record
        deepest = r.holders_after("return 0;")
        self.assertEqual(
            {key: state for key, state in deepest.items() if key.startswith("depth::")},
            {
                "depth::mine": "holds 0",
                "depth::mine (call 2)": "holds 1",
                "depth::mine (call 3)": "holds 2",
            },
        )
        self.assertEqual(
            [r.life(fred) for fred in range(3)],
            [(r.line("FredPtr mine"), r.line("return 1 + depth") + 1, None)] * 3,
        )

    def test_captures_are_holders_by_the_names_the_learner_wrote(self):
        holders = self.record.holders_after("const int counted = count();")
        self.assertEqual(holders["count.b"], "holds 5")  # by value: an owner of its own
        self.assertNotIn("serve.a", holders)  # by reference: it holds no Fred itself
        self.assertEqual(self.record.data["steps"][-1]["holders"], {})

    def test_local_structs_of_one_name_are_told_apart(self):
        r = self.record
        self.assertEqual(
            r.holders_after("const Local local{FredPtr(new Fred)};")["first::local.held"], "holds 6"
        )
        self.assertEqual(
            r.holders_after("const Local local{&fred, 2};")["second::local.raw"], "holds 7"
        )

    def test_no_step_is_a_destructor_nobody_wrote(self):
        functions = {step["function"] for step in self.record.data["steps"]}
        self.assertEqual(functions, {"main", "depth", "first", "second", "operator()"})


class FreedMemoryTest(unittest.TestCase):
    """A destroyed Fred's memory is never a new Fred's while recording."""

    @classmethod
    def setUpClass(cls):
        cls.record = recorded("freed")

    def test_a_pointer_at_a_destroyed_fred_dangles_whatever_was_made_after_it(self):
        r = self.record
        self.assertEqual(r.holders_after("Fred* second = new Fred;")["alias"], "dangling 0")
        self.assertEqual(r.holders_after("Fred* copied = alias;")["copied"], "dangling 0")

    def test_use_after_destroy_and_the_leak_are_where_they_happen(self):
        r = self.record
        self.assertEqual(
            r.findings(),
            [
                ("use after destroy", r.line("alias->service();"), 0),
                ("leak", r.line("lost = nullptr;"), 2),
                ("leak", r.line("boxed = nullptr;"), 3),
            ],
        )
        self.assertEqual(r.holders_after("(*boxed)->service();")["*boxed"], "holds 3")


class GlobalsTest(unittest.TestCase):
    """Globals, statics, a handled signal and an owner the recorder does not see."""

    @classmethod
    def setUpClass(cls):
        cls.record = recorded("globals")

    def test_freds_globals_and_statics_point_at_are_no_leak(self):
        r = self.record
        self.assertNotIn("leak", [kind for kind, _, _ in r.findings()])
        self.assertEqual(r.holders_after("std::raise(SIGUSR1);")["cached::cache"], "holds 1")
        self.assertEqual(r.data["steps"][-1]["holders"]["g_kept"]["fred"], 0)

    def test_a_handled_signal_lets_the_program_go_on(self):
        r = self.record
        self.assertEqual(r.data["ended"], {"how": "exited", "status": 0})
        self.assertIn("onSignal", {step["function"] for step in r.data["steps"]})

    def test_an_owner_inside_a_vector_shares_a_fred_with_another(self):
        r = self.record
        self.assertEqual(r.findings(), [("shared", r.line("many.emplace_back(fred);"), 2)])
        self.assertEqual(r.data["findings"][0]["holders"], ["local", "many[0]"])


class ReturnsTest(unittest.TestCase):
    """What a caller does once its callee has returned is a step of the caller's."""

    @classmethod
    def setUpClass(cls):
        cls.record = recorded("returns")

    def event_lines(self, kind):
        """The line, and whether it is a continuation, of the step of each event."""
        return [
            (step["line"], bool(step.get("continued")))
            for step in self.record.data["steps"]
            for event in step["events"]
            if event["event"] == kind
        ]

    def test_each_event_is_on_the_statement_that_caused_it(self):
        r = self.record
        self.assertEqual(
            self.event_lines("destroyed")[:2],
            [(r.line("p.reset(make());"), True), (r.line("take(a, b);"), True)],
        )
        self.assertEqual(self.event_lines("copied"), [(r.line("take(a, b);"), False)])

    def test_a_returned_reference_is_bound_in_the_callers_statement(self):
        r = self.record
        bound = next(s for s in r.data["steps"] if "chosen" in s["holders"])
        self.assertEqual((bound["line"], bound.get("continued")), (r.line("Fred& chosen"), True))

    def test_a_return_value_made_in_place_is_one_holder_with_two_names(self):
        holders = self.record.data["steps"]
        inside = next(s for s in holders if s["function"] == "made" and "in_place" in s["holders"])
        self.assertEqual(inside["holders"]["in_place"]["aliases"], ["made::local"])
        self.assertNotIn("made::local", inside["holders"])
        self.assertEqual(self.record.findings(), [])


class ContainersTest(unittest.TestCase):
    """The standard containers and owners learners use are looked into."""

    def test_elements_and_shared_owners_are_holders(self):
        r = recorded("containers")
        self.assertEqual(
            r.holders_after("int done = 1;"),
            {
                "many[0]": "holds 2",  # the vector grew: its first owner was copied
                "many[1]": "holds 1",
                "arr[0]": "holds 2",
                "arr[1]": "null",
                "opt": "holds 3",
                "shared": "holds 4",
                "again": "holds 4",
                "values[0]": "holds 5",
                "values[1]": "holds 6",
            },
        )
        shared = next(s for s in r.data["steps"] if "again" in s["holders"])["holders"]
        self.assertEqual((shared["shared"]["count"], shared["again"]["count"]), (2, 2))
        self.assertEqual(r.findings(), [])


def memcheck_lost(name):
    """The lines of a learner's program, in its own file, whose calls made each
    block valgrind's memcheck calls definitely or indirectly lost at exit."""
    program, source = PROGRAMS / f"learner-{name}", f"{name}.cpp"
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "memcheck.xml")
        subprocess.run(
            ["valgrind", "--leak-check=full", "--xml=yes", f"--xml-file={report}", str(program)],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=120,
            check=False,
        )
        errors = ElementTree.parse(report).getroot().iter("error")
        lines = []
        for error in errors:
            if error.findtext("kind") in ("Leak_DefinitelyLost", "Leak_IndirectlyLost"):
                files = [(f.findtext("file"), f.findtext("line")) for f in error.find("stack")]
                line = next(int(line) for file, line in files if file == source)
                lines += [line] * int(error.findtext("xwhat/leakedblocks"))
    return sorted(lines)


class HeapTest(unittest.TestCase):
    """Leaks found where memcheck finds them, and at the step that loses the last
    pointer: pointers in every word of a block in use count, in freed memory and
    past a vector's last element none do, and a leak made by another file of the
    program is one."""

    def test_a_fred_is_lost_when_the_last_pointer_the_program_can_use_goes(self):
        # (the program, (the line losing it, the Fred) of each leak)
        cases = [
            ("registry", [("delete box;", 1)]),
            ("cleared", [("byKey.clear();", 0), ("pointers.clear();", 1)]),
            ("two_files", [("loseOne();", 0), ("consume(owner);", 2)]),
        ]
        for name, leaks in cases:
            with self.subTest(name):
                r = recorded(name)
                self.assertEqual(
                    r.findings(), [("leak", r.line(text), fred) for text, fred in leaks]
                )
                made = sorted(r.life(fred)[0] for _, fred in leaks)
                self.assertEqual(made, memcheck_lost(name))


class EmptyUniquePtrTest(unittest.TestCase):
    def test_a_unique_ptr_declared_empty_holds_from_its_declaration_to_its_end(self):
        r = recorded("unique")
        # (the statement, which time it runs, the holders after it)
        cases = [
            ("std::unique_ptr<Fred> later;", 0, {"later": "empty"}),
            ("later = std::make_unique<Fred>();", 0, {"later": "holds 0"}),
            ("std::unique_ptr<Fred> each;", 1, {"later": "holds 0", "each": "empty"}),
            ("each = std::make_unique<Fred>();", 1, {"later": "holds 0", "each": "holds 2"}),
            ("later.reset();", 0, {"later": "empty"}),
        ]
        for text, occurrence, holders in cases:
            with self.subTest(text, occurrence=occurrence):
                self.assertEqual(r.holders_after(text, occurrence), holders)
        made, destroyed = r.line("later = std::make_unique"), r.line("later.reset();")
        each, end = r.line("each = std::make_unique"), r.line("each->service();") + 1
        self.assertEqual(
            [r.life(fred) for fred in range(3)],
            [(made, destroyed, None), (each, end, None), (each, end, None)],
        )
        ends = [e for s in r.data["steps"] for e in s["events"] if e["event"] == "owner gone"]
        self.assertEqual(len(ends), 3)  # each pass's and later's
        self.assertEqual(r.findings(), [])


class WarningsTest(unittest.TestCase):
    def test_what_the_record_cannot_be_true_to_is_said(self):
        # (the program, the warnings its record has)
        cases = [
            ("threads", ["threads"]),
            ("forks", ["fork"]),
            ("buffered", ["own buffering"]),
            ("static", ["static"]),
            ("leak", []),
        ]
        for name, warnings in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as scratch:
                written = os.path.join(scratch, "record.json")
                result = run_recorder(str(PROGRAMS / f"learner-{name}"), "--json", written)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr.count("ownership.py: warning: "), len(warnings))
                with open(written, encoding="utf-8") as record:
                    self.assertEqual(json.load(record)["warnings"], warnings)


class HeapSymbolsTest(unittest.TestCase):
    def test_glibcs_fast_bins_are_found_by_its_symbols_read_only_when_asked(self):
        # The C library's debugging symbols, which a recording rarely needs, are
        # not read at the start, where indexing them is slow.
        script = """
import gdb
from fredptr.recording import gdb_target
target = gdb_target.connect()
gdb.execute("starti >/dev/null", to_string=True)
gdb.execute("break exit", to_string=True)
gdb.execute("continue", to_string=True)
print("main_arena at the start:", gdb.lookup_static_symbol("main_arena") is not None)
print("fast bins:", len(target.values.fast_bins()))
gdb.execute("kill")
"""
        with tempfile.NamedTemporaryFile("w", suffix=".py") as written:
            written.write(script)
            written.flush()
            ran = subprocess.run(
                [GDB, "-batch", "-nx", "-x", written.name, str(PROGRAMS / "learner-leak")],
                stdin=subprocess.DEVNULL,
                capture_output=True,
                text=True,
                timeout=120,
                check=False,
            )
        self.assertIn("main_arena at the start: False\nfast bins: 10\n", ran.stdout, ran.stderr)


class ElsewhereTest(unittest.TestCase):
    def test_a_fred_no_holder_holds_is_held_inside_a_variable_or_unseen(self):
        r = recorded("elsewhere")
        step = next(s for s in r.data["steps"] if s["code"] == "paired.second.service();")
        self.assertEqual(step["elsewhere"], {0: "paired", 1: None})
        self.assertEqual(r.findings(), [])


class StaticsTest(unittest.TestCase):
    def test_what_runs_before_and_after_main_is_a_step_of_its_own(self):
        r = recorded("statics")
        steps = r.data["steps"]
        self.assertEqual(
            [step.get("phase") for step in (steps[0], steps[-1])], ["before main", "after main"]
        )
        self.assertEqual(
            r.data["freds"][0], {"made": 0, "copied_from": None, "destroyed": len(steps) - 1}
        )
        self.assertEqual(
            {key: holder["fred"] for key, holder in steps[0]["holders"].items()},
            {"g_owner": 0, "g_fred": 1},
        )
        self.assertEqual(steps[1]["line"], r.line("g_owner->service();"))
        self.assertEqual(steps[-1]["printed"], ["Fred::dtor ID=1", "Fred::dtor ID=0"])


class LimitsTest(unittest.TestCase):
    def test_a_program_blocked_in_a_call_is_stopped_by_the_time_limit_and_kept(self):
        # The limit is of wall-clock time, which a loaded machine may spend before
        # the program reaches its sleep: a run stopped before then is made again
        # with twice the time, so that the test waits no longer than it must.
        program = str(PROGRAMS / "learner-sleeps")
        for limit in (0.5, 1, 2, 4, 8, 16):
            r = Record(launch.record(program, gdb=GDB, time_limit=limit), "sleeps")
            self.assertEqual(r.data["ended"]["how"], "time limit")
            if r.data["steps"] and r.data["steps"][-1]["line"] == r.line("sleep(100000);"):
                break
        check_record(r.data, program, None, ())
        self.assertEqual(r.data["ended"], {"how": "time limit", "seconds": limit, "steps": 2})
        self.assertEqual(r.holders_after("sleep(100000);"), {"owner": "holds 0"})
        self.assertEqual([kind for kind, _, _ in r.findings()], ["time limit"])


def running(program):
    """The processes running program, zombies left out."""
    alive = []
    for status in Path("/proc").glob("[0-9]*/status"):
        try:
            fields = dict(
                line.split(":\t", 1) for line in status.read_text().splitlines() if ":\t" in line
            )
            command = (status.parent / "cmdline").read_bytes().split(b"\0")[0].decode()
        except OSError:
            continue
        if command == program and not fields.get("State", "").startswith("Z"):
            alive.append(status.parent.name)
    return alive


class StopTest(unittest.TestCase):
    def test_stopping_the_recorder_takes_gdb_the_program_and_its_folder_with_it(self):
        for stopping in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(
                stopping.name
            ), tempfile.TemporaryDirectory() as scratch, tempfile.TemporaryDirectory() as own:
                # A copy of its own, told apart from any other test's run of it.
                program = shutil.copy(PROGRAMS / "learner-sleeps", own)
                recorder = subprocess.Popen(
                    [sys.executable, str(RECORDER), "--gdb", GDB, "--quiet", program],
                    stdin=subprocess.DEVNULL,
                    stderr=subprocess.PIPE,
                    text=True,
                    env=dict(os.environ, TMPDIR=scratch),
                )
                deadline = time.monotonic() + 30
                while not running(program) and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertTrue(running(program), "the program never started")
                recorder.send_signal(stopping)
                _, said = recorder.communicate(timeout=30)
                self.assertEqual(recorder.returncode, 130, said)
                self.assertEqual(
                    said, f"ownership.py: stopped by {stopping.name}, recording nothing\n"
                )
                self.assertEqual(running(program), [])
                self.assertEqual(os.listdir(scratch), [])


class PlaygroundTest(unittest.TestCase):
    def test_the_committed_playground_records_with_no_findings(self):
        data = launch.record(PLAYGROUND, gdb=GDB)
        check_record(data, PLAYGROUND, None, ())
        self.assertEqual(data["ended"], {"how": "exited", "status": 0})
        self.assertEqual(data["findings"], [])
        self.assertTrue(data["freds"])


class RefusalTest(unittest.TestCase):
    """What cannot be recorded is refused with a reason, and nothing is written."""

    def test_refusals_say_why_and_write_nothing(self):
        with tempfile.TemporaryDirectory() as scratch:
            out = os.path.join(scratch, "record.json")
            leak = str(PROGRAMS / "learner-leak")
            stripped, bare = os.path.join(scratch, "stripped"), os.path.join(scratch, "bare")
            subprocess.run(["objcopy", "--strip-debug", leak, stripped], check=True)
            subprocess.run(["objcopy", "--strip-all", leak, bare], check=True)
            moved = PROGRAMS / "moved" / "leak.cpp"
            floor = str(PROGRAMS.parent.parent / "bench" / "fredptr-floor")  # no Fred in it
            cases = [
                ("no debug information", [stripped], "no debug information"),
                ("stripped of everything", [bare], "stripped"),
                ("optimised", [str(PROGRAMS / "learner-optimised")], r"optimisation \(-O2\)"),
                ("stripped, and not this project's", ["/bin/true"], "stripped"),
                ("not this project's", [floor], "not built from this project's library"),
                ("no such program", [os.path.join(scratch, "missing")], "is not a program"),
                ("no gdb", [leak, "--gdb", os.path.join(scratch, "gdb")], "gdb package"),
                (
                    "a source newer than the program",
                    [str(PROGRAMS / "learner-moved")],
                    f"{moved} is newer",
                ),
                ("no source", [str(PROGRAMS / "learner-moved")], "cannot find its source"),
            ]
            clang = shutil.which("clang++")
            if clang:  # another compiler's build, which the recorder cannot read truly
                built = os.path.join(scratch, "clang-built")
                subprocess.run(
                    [
                        clang,
                        "-g",
                        "-I",
                        str(HERE.parent / "src"),
                        str(HERE.parent / "examples" / "learner_programs" / "leak.cpp"),
                        str(PROGRAMS.parent.parent / "src" / "libfredptr.a"),
                        "-o",
                        built,
                    ],
                    check=True,
                )
                cases.append(("clang", [built], "built by .*clang, not g\\+\\+"))
            for name, arguments, reason in cases:
                with self.subTest(name):
                    if name == "a source newer than the program":
                        # As an edit after the build makes it: the same text, newer.
                        shutil.copyfile(
                            HERE.parent / "examples" / "learner_programs" / "leak.cpp", moved
                        )
                        os.utime(moved, (time.time() + 60,) * 2)
                    if name == "no source":
                        # The build makes it again when it is gone.
                        moved.unlink(missing_ok=True)
                    result = run_recorder(*arguments, "--json", out)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertRegex(result.stderr, reason)
                    self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                    self.assertFalse(os.path.exists(out))


class OutputTest(unittest.TestCase):
    """Every file asked for is checked before recording and written whole; usage
    errors are told apart."""

    def test_files_that_cannot_be_written_are_refused_in_one_line(self):
        program = str(PROGRAMS / "learner-leak")
        with tempfile.TemporaryDirectory() as scratch:
            json_out = os.path.join(scratch, "record.json")
            # (what is wrong, the arguments, the exit status, words of the message)
            cases = [
                (
                    "a missing folder",
                    ["--svg", os.path.join(scratch, "no", "x.svg")],
                    1,
                    "is no folder",
                ),
                ("a folder for a page", ["--html", scratch], 1, "is a folder"),
                (
                    "a missing Markdown file",
                    ["--markdown", os.path.join(scratch, "none.md")],
                    1,
                    "no Markdown file",
                ),
                ("a full device", ["--svg", "/dev/full"], 1, "/dev/full: No space left on device"),
                ("no steps at all", ["--max-steps", "0"], 2, "at least 1"),
                (
                    "a comparison with no page",
                    ["--compare", os.path.join(scratch, "other.json")],
                    2,
                    "give --html too",
                ),
                (
                    "no record to compare with",
                    ["--compare", program, "--html", os.path.join(scratch, "x.html")],
                    1,
                    "is no record to compare with",
                ),
            ]
            for name, arguments, status, words in cases:
                with self.subTest(name):
                    if os.path.exists(json_out):
                        os.unlink(json_out)
                    result = run_recorder(program, "--json", json_out, *arguments)
                    self.assertEqual(result.returncode, status, result.stderr)
                    self.assertIn(words, result.stderr)
                    self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                    if name != "a full device":  # refused before recording
                        self.assertFalse(os.path.exists(json_out))

    def test_standard_input_may_be_any_readable_file(self):
        program = str(PROGRAMS / "learner-members")
        with tempfile.TemporaryDirectory() as scratch:
            fifo = os.path.join(scratch, "typed")
            os.mkfifo(fifo)

            def type_into_it():
                with open(fifo, "w", encoding="utf-8") as typed:
                    typed.write("from a pipe\n")

            threading.Thread(target=type_into_it, daemon=True).start()
            json_out = os.path.join(scratch, "record.json")
            for stdin, read in ((os.devnull, ""), (fifo, "from a pipe")):
                with self.subTest(stdin):
                    result = run_recorder(program, "--stdin", stdin, "--json", json_out)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(json_out, encoding="utf-8") as written:
                        data = json.load(written)
                    printed = [line for step in data["steps"] for line in step["printed"]]
                    self.assertIn(f"read {read}", printed)


if __name__ == "__main__":
    settings.main(parser(), configure, __name__, list_depth=1)
