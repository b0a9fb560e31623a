"""The recorder's run: runs a program one statement at a time and notes, after each,
every holder of a Fred it can see and every life of a Fred.

Started by launch.py inside gdb, never by hand, with the package on PYTHONPATH:

    gdb -batch -nx -ex "python from fredptr.recording import recorder; recorder.main()" \
        --args PROGRAM ARGUMENT...

with RECORDING_OUT naming the JSON file the raw record goes to, RECORDING_STDIN
the file standard input comes from, RECORDING_MAX_STEPS the step limit and
RECORDING_TIME_LIMIT the time limit, in seconds.

The recorded source file is the one that defines main. gdb stops at every entry
of its line table (but for function entries, which are prologues), so it stops
in main and in every function beside it, whoever calls them, and never in the
library. Stops on the same statement, in the same call and moving forward, are
one step. Breakpoints that never stop the program watch Fred's constructors and
destructor, and those of FredPtr and std::unique_ptr<Fred>, so that a life is
known by what happened to it, not by what its memory reads later.

What it writes is raw, in the format docs/recording.md describes: addresses
resolved to the Freds that lived there. What they mean (states, leaks,
findings) is record.py's to say.
"""

import json
import os
import re
import signal
import threading

from . import heap, source
from .holders import Holders
from .kinds import OWNER_KINDS
from .lives import Lives

OPTIMISATION = re.compile(r"(?:^|\s)(-O\S*)")
DEBUG_LEVEL = re.compile(r"(?:^|\s)(-g\S*)")
REBUILD = "build it with the debug preset (cmake --preset debug && cmake --build --preset debug)"
STOPS_PER_STEP = 50  # stops merged into steps, at most, for each step of the limit
ARCHITECTURES = ("i386:x86-64",)


class Refused(Exception):
    """The program cannot be recorded; the message says why and what to do."""


def compiled_unfit(producer):
    """Why a build, as its debug information's producer says it was made, cannot be
    recorded truly, or None. Only g++'s producer names its flags; the last -O and
    the last -g given are the ones in force."""
    if not producer.startswith("GNU C++"):
        compiler = producer.split(" version")[0] or "an unknown compiler"
        return (
            f"it is built by {compiler}, not g++, whose builds alone the recorder reads "
            f"truly: {REBUILD}"
        )
    optimisation = OPTIMISATION.findall(producer)
    if optimisation and optimisation[-1] != "-O0":
        return (
            f"it is built with optimisation ({optimisation[-1]}), which leaves statements and "
            f"variables out: {REBUILD}"
        )
    debug = DEBUG_LEVEL.findall(producer)
    if debug and debug[-1] in ("-g0", "-g1", "-gline-tables-only"):
        return f"its debug information ({debug[-1]}) has no variables, so no holders: {REBUILD}"
    return None


def braces_inside_statements(entries, last_lines, extent):
    """The pcs of a function's closing-brace line that are in the middle of another
    statement's code: g++ gives that line to part of a statement such as
    `new Node{1, FredPtr(new Fred)}` (where a member's cleanup is set up), and
    a stop there is no end of the function. Such a pc lies, in the order of the
    code, between two of the same statement's. entries: (function entry, pc,
    line); last_lines: function entry -> its closing brace's line."""
    inside = set()
    by_function = {}
    for start, pc, line in sorted(entries):
        by_function.setdefault(start, []).append((pc, line))
    for start, code in by_function.items():
        brace = last_lines.get(start)
        others = [index for index, (_, line) in enumerate(code) if line != brace]
        for before, after in zip(others, others[1:]):
            if after > before + 1 and extent.get(code[before][1]) == extent.get(code[after][1]):
                inside.update(pc for pc, _ in code[before + 1 : after])
    return inside


def same_holders(before, after):
    """Whether two steps' holders are the same, whatever their addresses say of frames."""
    keys = ("kind", "object", "address", "fred", "was")
    return before.keys() == after.keys() and all(
        [before[key][part] for part in keys] == [after[key][part] for part in keys]
        for key in before
    )


class Recorder:
    def __init__(self, target, scratch, max_steps, time_limit=30):
        self.target = target
        self.max_steps = max_steps
        self.time_limit = time_limit
        self.out_of_time = False
        self.kept = set()  # destroyed Freds' memory, kept from reuse
        self.unreferenced_at_exit = None  # once main has returned
        self.heap_blocks = heap.Blocks()
        self.warnings = []  # what the record cannot be true to, in order
        self.stdout_path = os.path.join(scratch, "stdout")
        self.stderr_path = os.path.join(scratch, "stderr")
        self.stdout_taken = 0
        self.partial = b""
        self.steps = []
        self.stops = 0
        self.current = None  # the open step: its frame, statement and last pc
        self.pending_events = []  # what happened before the first step
        self.lives = Lives(target, self.event)
        self.lives.step = lambda: max(len(self.steps) - 1, 0)
        self.lives.before = self.continue_caller_if_returned
        self.ended = None

    # Checking what is to be recorded.

    def check_program(self, registers_read):
        target = self.target
        if target.architecture() not in ARCHITECTURES:
            raise Refused(
                f"it is built for {target.architecture()}, and the recorder reads "
                f"the registers of {registers_read} alone"
            )
        self.source_path = target.main_source()
        if self.source_path is None:
            if not target.has_symbols():
                raise Refused(
                    f"it is stripped, of its symbols and its debug information: {REBUILD}"
                )
            if not target.has_fred_code():
                raise Refused("it is not built from this project's library: it has no Fred")
            raise Refused(f"it has no debug information: {REBUILD}")
        if not target.has_fred_type():
            raise Refused("it is not built from this project's library: it has no Fred")
        if not os.path.isfile(self.source_path):
            raise Refused(f"gdb cannot find its source file {self.source_path}")
        refusal = compiled_unfit(target.producer())
        if refusal:
            raise Refused(refusal)
        if os.path.getmtime(self.source_path) > os.path.getmtime(target.program()):
            raise Refused(
                f"{self.source_path} is newer than the program, so its lines are not the "
                "program's: rebuild it (cmake --build --preset debug)"
            )
        with open(self.source_path, encoding="utf-8", errors="replace") as text:
            self.source_text = text.read()
        self.source = self.source_text.splitlines()
        self.lexed = source.lines(self.source_text)
        self.extent = source.statements(self.lexed)
        self.holders = Holders(target, self.lives, self.extent)

    # Breakpoints.

    def set_breakpoints(self):
        self.last_lines = {}  # function entry -> the line of its closing brace
        entries = []  # (function entry, pc, line)
        for pc, line, start, name, function_line in self.target.line_entries():
            if self.generated(name, function_line):
                continue
            entries.append((start, pc, line))
            if start not in self.last_lines:
                self.last_lines[start] = source.closing_brace(self.lexed, function_line)
        inside = braces_inside_statements(entries, self.last_lines, self.extent)
        self.line_pcs = {pc for _, pc, _ in entries if pc not in inside}
        for pc in sorted(self.line_pcs):
            self.target.stop_at(pc)
        lives, watch = self.lives, self.target.watch
        watch("Fred::Fred", lives.fred_made)
        watch("Fred::~Fred", lives.fred_destroyed)
        watch("Fred::service", lives.fred_serviced)
        watch("FredPtr::FredPtr", lambda: lives.owner_made("FredPtr"))
        watch("FredPtr::~FredPtr", lives.owner_destroyed)
        unique = "std::unique_ptr<Fred, std::default_delete<Fred> >"
        watch(f"{unique}::unique_ptr", lambda: lives.owner_made("unique_ptr"))
        watch(f"{unique}::~unique_ptr", lives.owner_destroyed)

    def keep_freed(self):
        """A destroyed Fred's memory is not freed while recording, as
        AddressSanitizer does: no new Fred takes its address, so that a pointer
        at it dangles whatever it was copied from. Only addresses change. A second
        delete of that memory frees it twice, as the program outside would."""
        lives, kept = self.lives, self.kept

        def verdict(pointer):
            if pointer not in lives.dead or pointer in lives.live:
                return None
            if pointer in kept:
                return "free twice"
            kept.add(pointer)
            return "keep"

        self.target.keep_freed(verdict)

    def freeing_kept(self):
        self.target.free_now(self.target.deleting())  # this delete is then the second free

    def generated(self, name, line):
        """Whether a function is the compiler's rather than the program's: static
        initialisation, a special member a struct did not write, which sits on
        the struct's own line, or a destructor nobody wrote (a lambda's)."""
        if name.startswith(("_GLOBAL__", "__static_initialization")):
            return True
        text = self.source[line - 1] if 0 < line <= len(self.source) else ""
        return re.match(r"\s*(struct|class|union)\b", text) is not None or (
            ("::~" in name or name.startswith("~")) and "~" not in text
        )

    # What the watchers see.

    def event(self, event):
        event["output"] = self.output_size()
        (self.steps[-1]["events"] if self.steps else self.pending_events).append(event)

    def continue_caller_if_returned(self):
        """What happens after a function's closing brace, once it has returned, is
        its caller's doing: a step of the caller's statement that continues it (a
        parameter destroyed, a returned pointer taken by an owner). The return is
        awaited where it can be; this catches it at the first event where not."""
        if self.current is None or not self.current[2]:
            return
        calls = self.target.source_calls()
        if calls and not any(call[:2] == self.current[0][:2] for call in calls):
            self.continue_caller(calls[0])

    def continue_caller(self, call):
        name, base, line, pc = call
        self.close_step(self.holders.seen())
        first, last = self.extent.get(line, (line, line))
        self.current = ((name, base, first), pc, False)
        self.open_statement(name, first, last, [], continued=True)

    def open_statement(self, function, first, last, events, **marks):
        """A new step, of the statement on lines first to last of function."""
        code, note = source.statement(self.lexed, first, last)
        self.open_step(first, last, function, code, note, events, **marks)

    def open_step(self, line, last_line, function, code, note, events, **marks):
        self.steps.append(
            {
                "line": line,
                "last_line": last_line,
                "function": function,
                "code": code,
                "note": note,
                **marks,
                "printed": [],
                "events": events,
                "holders": {},
            }
        )

    # Steps.

    def output_size(self):
        try:
            return os.path.getsize(self.stdout_path)
        except FileNotFoundError:
            return 0

    def new_output(self):
        try:
            with open(self.stdout_path, "rb") as written:
                written.seek(self.stdout_taken)
                data = written.read()
        except FileNotFoundError:
            data = b""
        self.stdout_taken += len(data)
        text = self.partial + data
        lines = text.split(b"\n")
        self.partial = lines.pop()
        return [line.decode("utf-8", "replace") for line in lines]

    def close_step(self, found):
        """What the open step leaves: its holders and what it printed."""
        if not self.steps:
            return
        step = self.steps[-1]
        start = self.stdout_taken - len(self.partial)
        step["printed"] += self.new_output()
        self.place_events(step, start)
        if self.target.running():
            self.keep_lingering_owners(found)
        step["holders"] = found
        if (
            step.get("continued")
            and not step["events"]
            and not step["printed"]
            and len(self.steps) > 1
            and same_holders(self.steps[-2]["holders"], found)
        ):
            self.steps.pop()  # the caller's statement did nothing more: no step
            return
        lives = self.lives
        # Every live owner and the Fred it holds, seen as a holder or not.
        step["owners"] = (
            {
                str(address): lives.live.get(self.target.owned_pointer(address, kind))
                for address, kind in lives.owners.items()
            }
            if self.target.running()
            else {}
        )
        for holder in found.values():
            if holder["fred"] is not None:
                lives.freds[holder["fred"]]["in_sight"] = True
        if not self.target.running():  # it has exited: what is alive is lost
            step["unreferenced"] = [
                fred for fred in lives.live.values() if lives.freds[fred]["in_sight"]
            ]
        else:
            step["unreferenced"] = (
                heap.unreferenced(
                    self.target, lives, found, self.holders.variables(), self.heap_blocks
                )
                if lives.live
                else []
            )
            # A live Fred no holder holds that something still points at: held
            # inside a variable whose memory has it, or where the recorder does
            # not look (another object on the heap, a container it does not know).
            held = {seen["address"] for seen in found.values()}
            unheld = {
                address: fred
                for address, fred in lives.live.items()
                if address not in held and fred not in step["unreferenced"]
            }
            inside = (
                heap.held_inside(self.target, self.holders.variables(), unheld) if unheld else {}
            )
            step["elsewhere"] = {str(fred): inside[address] for address, fred in unheld.items()}

    def keep_lingering_owners(self, found):
        """An owner seen after the last step that is still alive keeps its name
        when its frame is gone: a parameter passed by value lives on in the
        caller until the caller's statement ends. One on the heap has no frame:
        lost, it is no holder."""
        lives = self.lives
        for seen in found.values():
            if seen["kind"] in OWNER_KINDS:
                seen["serial"] = lives.serials.get(seen["object"])
        if len(self.steps) < 2:
            return
        for key, seen in self.steps[-2]["holders"].items():
            address = seen["object"]
            if (
                key not in found
                and seen.get("serial") is not None
                and lives.serials.get(address) == seen["serial"]
                and address in lives.owners
                and lives.stack[0] <= address < lives.stack[1]
            ):
                pointer = self.target.owned_pointer(address, seen["kind"])
                found[key] = dict(
                    lives.pointing(seen["kind"], seen["frame"], address, pointer),
                    serial=seen["serial"],
                )

    def place_events(self, step, start):
        """Where each event came among the step's printed lines: how many of them
        were out before it."""
        if not step["events"]:
            return
        with open(self.stdout_path, "rb") as written:
            written.seek(start)
            data = written.read()
        for event in step["events"]:
            event["after_line"] = data[: max(event.pop("output") - start, 0)].count(b"\n")

    def stopped_at_line(self):
        pc, line, name, base, function_start = self.target.here()
        first, last = self.extent.get(line, (line, line))
        call = (name, base)
        identity = (*call, first)
        # After its closing brace a function only destroys what it made (an
        # array's elements, one by one): that is all one step.
        self.stops += 1
        if self.current and (
            (self.current[0] == identity and pc > self.current[1])
            or (self.current[0][:2] == call and self.current[2])
        ):
            self.current = (self.current[0], pc, self.current[2])
            # A step that never ends still counts against the limit.
            if self.stops < STOPS_PER_STEP * self.max_steps:
                return True
            self.close_step(self.holders.seen())
            self.ended = {"how": "step limit", "steps": len(self.steps), "unfinished": True}
            return False
        found = self.holders.seen()
        self.before_main_if_anything()
        self.close_step(found)
        self.check_faithful()
        if len(self.steps) == 1 and self.target.statically_linked():
            self.warn("static")
        if len(self.steps) >= self.max_steps:
            self.ended = {"how": "step limit", "steps": self.max_steps, "unfinished": False}
            return False
        self.current = (identity, pc, line == self.last_lines.get(function_start))
        if self.current[2]:
            self.target.stop_on_return()
        self.open_statement(name, first, last, self.pending_events)
        self.pending_events = []
        return True

    def open_phase(self, phase):
        """A step that is no statement of the file: what runs before main (static
        initialisation) or after it returns (static destruction)."""
        self.open_step(None, None, None, "", "", self.pending_events, phase=phase)
        self.pending_events = []
        self.current = None

    def warn(self, kind):
        if kind not in self.warnings:
            self.warnings.append(kind)

    def check_faithful(self):
        """After a step: what would make the record untrue, said once each."""
        target = self.target
        if "threads" not in self.warnings and target.threads() > 1:
            self.warn("threads")

    def before_main_if_anything(self):
        """Before the first step: what static initialisation did, if anything."""
        if not self.steps and (self.pending_events or self.output_size()):
            self.open_phase("before main")

    def main_returned(self):
        """At exit: main's last step ends with the globals and statics alone, and
        what runs then, until the program ends, is a step of its own."""
        self.close_step(self.holders.seen())
        self.unreferenced_at_exit = self.steps[-1]["unreferenced"] if self.steps else []
        self.open_phase("after main")

    def ended_after_main(self):
        """The step after main, kept only if something happened in it."""
        step = self.steps[-1]
        lives = self.lives
        self.close_step({})
        step["unreferenced"] = [
            fred for fred in self.unreferenced_at_exit if fred in lives.live.values()
        ]
        if not step["events"] and not step["printed"] and not self.partial:
            self.steps.pop()

    def stopped_by_signal(self, name):
        self.before_main_if_anything()
        self.close_step(self.holders.seen() if self.target.in_source_anywhere() else {})
        self.ended = {
            "how": "signal",
            "signal": name,
            "message": self.last_error_line(),
            "backtrace": self.target.backtrace(),
        }

    def last_error_line(self):
        try:
            with open(self.stderr_path, "rb") as errors:
                lines = [
                    line
                    for line in errors.read().decode("utf-8", "replace").splitlines()
                    if line.strip()
                ]
        except FileNotFoundError:
            lines = []
        return lines[-1] if lines else ""

    def start_clock(self):
        """After time_limit seconds, interrupts the program wherever it is, even in a
        call that blocks."""

        def interrupt():
            self.out_of_time = True
            try:
                os.kill(self.target.pid(), signal.SIGINT)
            except (ProcessLookupError, PermissionError):
                pass

        clock = threading.Timer(self.time_limit, interrupt)
        clock.daemon = True
        clock.start()
        return clock

    def run(self, stdin):
        target = self.target
        target.start(stdin, self.stdout_path, self.stderr_path)
        self.lives.stack = target.memory_ranges()["[stack]"]
        self.set_breakpoints()
        self.keep_freed()
        target.stop_at_exit()
        target.watch_forks(lambda: self.warn("fork"))
        target.watch_own_buffering(lambda: self.warn("own buffering"))
        clock = self.start_clock()
        deliver = None
        while True:
            how, detail = target.resume(deliver)
            deliver = None
            if how == "exited":
                if self.unreferenced_at_exit is not None:
                    self.ended_after_main()
                else:
                    self.before_main_if_anything()
                    self.close_step({})
                if self.ended is None:
                    self.ended = {"how": "exited", "status": detail}
                break
            if how == "signal" and detail == "SIGINT" and self.out_of_time:
                self.close_step(self.holders.seen() if target.in_source_anywhere() else {})
                seconds = self.time_limit
                self.ended = {
                    "how": "time limit",
                    "seconds": int(seconds) if seconds == int(seconds) else seconds,
                    "steps": len(self.steps),
                }
                target.kill()
                break
            if how == "signal":
                if target.takes_signal(detail):  # handled or ignored: the program goes on
                    deliver = detail
                    continue
                self.stopped_by_signal(detail)
                target.kill()
                break
            if detail in target.delete_entries:
                self.freeing_kept()
                continue
            call = target.returned(detail)
            if call is not None:
                self.continue_caller(call)
                if detail not in self.line_pcs:  # where the caller resumes, a line may begin
                    continue
            if target.at_exit(detail):
                if self.unreferenced_at_exit is None:
                    self.main_returned()
                continue
            if detail in self.line_pcs and not self.stopped_at_line():
                target.kill()
                break
        clock.cancel()
        if self.partial and self.steps:
            self.steps[-1]["printed"].append(self.partial.decode("utf-8", "replace"))

    def result(self):
        return {
            "program": self.target.program(),
            "source": {"path": self.source_path, "text": self.source_text},
            "steps": self.steps,
            "freds": {str(fred): life for fred, life in self.lives.freds.items()},
            "ended": self.ended,
            "warnings": self.warnings,
            "stops": self.stops,
        }


def main():
    from . import gdb_target

    out = os.environ["RECORDING_OUT"]
    recording = Recorder(
        gdb_target.GdbTarget(),
        os.path.dirname(out),
        int(os.environ.get("RECORDING_MAX_STEPS", "2000")),
        float(os.environ.get("RECORDING_TIME_LIMIT", "30")),
    )
    try:
        recording.check_program(gdb_target.REGISTERS_READ)
    except Refused as refusal:
        result = {"refused": str(refusal)}
    else:
        # Whatever fails in the recorder itself, what it recorded is kept, and the
        # failure said.
        try:
            recording.run(os.environ.get("RECORDING_STDIN", "/dev/null"))
        except Exception as failure:
            recording.ended = {
                "how": "recorder failure",
                "steps": len(recording.steps),
                "message": f"{type(failure).__name__}: {failure}",
            }
        result = recording.result()
    with open(out, "w", encoding="utf-8") as written:
        json.dump(result, written)
