"""The steps of a run: the statement each stop of the program belongs to, and what
each step leaves when it ends (its holders, what it printed, what happened to
Freds meanwhile, the live Freds nothing points at any more).

Stops on the same statement, in the same call and moving forward, are one step.
After its closing brace a function only destroys what it made, which is that
step too; what happens once it has returned is a step of its caller's
statement, which goes on. What runs before main and after it returns is a step
of its own where something happens there.
"""

from . import heap, source
from .holders import Holders
from .kinds import OWNER_KINDS
from .lives import Lives

STOPS_PER_STEP = 50  # stops merged into steps, at most, for each step of the limit


def same_holders(before, after):
    """Whether two steps' holders are the same, whatever their addresses say of frames."""
    keys = ("kind", "object", "address", "fred", "was")
    return before.keys() == after.keys() and all(
        [before[key][part] for part in keys] == [after[key][part] for part in keys]
        for key in before
    )


class Steps:
    def __init__(self, target, recorded, output, max_steps):
        """target: the parts of gdb_target.GdbTarget; recorded: the source.File;
        output: what the program writes, an output.Output."""
        self.process, self.frames, self.values = target.process, target.frames, target.values
        self.stops = target.stops
        self.source = recorded
        self.output = output
        self.max_steps = max_steps
        self.last_lines = {}  # function entry -> the line of its closing brace
        self.lives = Lives(target.values, self.event)
        self.lives.step = lambda: max(len(self.steps) - 1, 0)
        self.lives.before = self.continue_caller_if_returned
        self.holders = Holders(target.frames, target.values, self.lives, recorded.extent)
        self.heap_blocks = heap.Blocks()
        self.steps = []
        self.stop_count = 0  # every stop at a line, merged into steps or not
        self.current = None  # the open step: its call and statement, its last pc, at its end
        self.pending_events = []  # what happened before the first step
        self.unreferenced_at_exit = None  # once main has returned
        self.closed = lambda: None  # called as each step of the file is closed

    # Opening a step.

    def event(self, event):
        """Files what happened to a Fred with the open step, where the output stood."""
        event["output"] = self.output.size()
        (self.steps[-1]["events"] if self.steps else self.pending_events).append(event)

    def open_statement(self, function, first, last, events, **marks):
        """A new step, of the statement on lines first to last of function."""
        code, note = source.statement(self.source.lexed, first, last)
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

    def open_phase(self, phase):
        """A step that is no statement of the file: what runs before main (static
        initialisation) or after it returns (static destruction)."""
        self.open_step(None, None, None, "", "", self.pending_events, phase=phase)
        self.pending_events = []
        self.current = None

    def before_main_if_anything(self):
        """Before the first step: what static initialisation did, if anything."""
        if not self.steps and (self.pending_events or self.output.size()):
            self.open_phase("before main")

    def stopped_at_line(self):
        """At a stop on a line of the file: the open step goes on, or the next one
        opens. Returns how the run ended where the step limit ends it, or None."""
        pc, line, name, frame_base, function_start = self.frames.here()
        first, last = self.source.extent.get(line, (line, line))
        call = (name, frame_base)
        identity = (*call, first)
        self.stop_count += 1
        if self.current and (
            (self.current[0] == identity and pc > self.current[1])
            or (self.current[0][:2] == call and self.current[2])
        ):
            self.current = (self.current[0], pc, self.current[2])
            # A step that never ends still counts against the limit.
            if self.stop_count < STOPS_PER_STEP * self.max_steps:
                return None
            self.close_step(self.holders.seen())
            return {"how": "step limit", "steps": len(self.steps), "unfinished": True}
        found = self.holders.seen()
        self.before_main_if_anything()
        self.close_step(found)
        self.closed()
        if len(self.steps) >= self.max_steps:
            return {"how": "step limit", "steps": self.max_steps, "unfinished": False}
        self.current = (identity, pc, line == self.last_lines.get(function_start))
        if self.current[2]:
            self.stops.stop_on_return()
        self.open_statement(name, first, last, self.pending_events)
        self.pending_events = []
        return None

    def continue_caller_if_returned(self):
        """What happens after a function's closing brace, once it has returned, is
        its caller's doing: a step of the caller's statement that continues it (a
        parameter destroyed, a returned pointer taken by an owner). The return is
        awaited where it can be; this catches it at the first event where not."""
        if self.current is None or not self.current[2]:
            return
        calls = self.frames.source_calls()
        if calls and not any(call[:2] == self.current[0][:2] for call in calls):
            self.continue_caller(calls[0])

    def continue_caller(self, call):
        """A step of the caller's statement, once the call it made has returned."""
        name, frame_base, line, pc = call
        self.close_step(self.holders.seen())
        first, last = self.source.extent.get(line, (line, line))
        self.current = ((name, frame_base, first), pc, False)
        self.open_statement(name, first, last, [], continued=True)

    # Closing a step.

    def close_step(self, found):
        """What the open step leaves: its holders and what it printed."""
        if not self.steps:
            return
        step = self.steps[-1]
        start = self.output.start_of_new()
        step["printed"] += self.output.new_lines()
        self.output.place(step["events"], start)
        running = self.process.running()
        if running:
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
        for holder in found.values():
            if holder["fred"] is not None:
                self.lives.freds[holder["fred"]]["in_sight"] = True
        if running:
            self.note_reach(step, found)
        else:  # it has exited: what is alive is lost
            step["owners"] = {}
            step["unreferenced"] = [
                fred for fred in self.lives.live.values() if self.lives.freds[fred]["in_sight"]
            ]

    def note_reach(self, step, found):
        """Every live owner and the Fred it holds, seen as a holder or not; the live
        Freds nothing points at; and where a live Fred no holder holds is held."""
        lives = self.lives
        step["owners"] = {
            str(address): lives.live.get(self.values.owned_pointer(address, kind))
            for address, kind in lives.owners.items()
        }
        step["unreferenced"] = (
            heap.unreferenced(
                self.values,
                lives,
                found,
                self.holders.variables(),
                self.heap_blocks,
                self.holders.spare,
            )
            if lives.live
            else []
        )
        self.holders.spare = []  # known for the holders just found, not for the next
        # A live Fred no holder holds that something still points at: held
        # inside a variable whose memory has it, or where the recorder does
        # not look (another object on the heap, a container it does not know).
        held = {seen["address"] for seen in found.values()}
        unheld = {
            address: fred
            for address, fred in lives.live.items()
            if address not in held and fred not in step["unreferenced"]
        }
        inside = heap.held_inside(self.values, self.holders.variables(), unheld) if unheld else {}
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
                pointer = self.values.owned_pointer(address, seen["kind"])
                found[key] = dict(
                    lives.pointing(seen["kind"], seen["frame"], address, pointer),
                    serial=seen["serial"],
                )

    # How the run ends.

    def close_where_stopped(self):
        """Closes the open step wherever the program was stopped, in the file's code
        or not."""
        self.close_step(self.holders.seen() if self.frames.in_source_anywhere() else {})

    def main_returned(self):
        """At exit: main's last step ends with the globals and statics alone, and
        what runs then, until the program ends, is a step of its own."""
        if self.unreferenced_at_exit is not None:
            return
        self.close_step(self.holders.seen())
        self.unreferenced_at_exit = self.steps[-1]["unreferenced"] if self.steps else []
        self.open_phase("after main")

    def exited(self):
        """The program has ended: the step after main is kept only if something
        happened in it."""
        if self.unreferenced_at_exit is None:
            self.before_main_if_anything()
            self.close_step({})
            return
        step = self.steps[-1]
        self.close_step({})
        step["unreferenced"] = [
            fred for fred in self.unreferenced_at_exit if fred in self.lives.live.values()
        ]
        if not step["events"] and not step["printed"] and self.output.unended() is None:
            self.steps.pop()

    def finish(self):
        """The last line, if the program did not end it, is its last step's."""
        unended = self.output.unended()
        if unended is not None and self.steps:
            self.steps[-1]["printed"].append(unended)
