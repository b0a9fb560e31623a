"""The recorder's gdb side: runs a program one statement at a time and notes, after
each, every holder of a Fred it can see and every life of a Fred.

Loaded by tools/recording/launch.py, never by hand:

    gdb -batch -nx -x gdb_side.py --args PROGRAM ARGUMENT...

with RECORDING_OUT naming the JSON file the raw record goes to, RECORDING_STDIN
the file standard input comes from, and RECORDING_MAX_STEPS the step limit.

The recorded source file is the one that defines main. gdb stops at every entry
of its line table (but for function entries, which are prologues), so it stops
in main and in every function beside it, whoever calls them, and never in the
library. Stops on the same statement, in the same call and moving forward, are
one step. Breakpoints that never stop the program watch Fred's constructors and
destructor, and those of FredPtr and std::unique_ptr<Fred>, so that a life is
known by what happened to it, not by what its memory reads later.

What it writes is raw: addresses resolved to the Freds that lived there. What
they mean (states, leaks, findings) is tools/recording/record.py's to say.
"""

import json
import os
import re

import gdb

UNIQUE_PTR = re.compile(r"^std::unique_ptr<Fred, std::default_delete<Fred> ?>$")
OPTIMISED = re.compile(r"\s-O(?!0\b)\S*")
ARRAY_LIMIT = 64  # elements of an array looked into
STOPS_PER_STEP = 50  # stops merged into steps, at most, for each step of the limit
CONTINUES = re.compile(r"([=,+\-*/%&|^<>!?:.]|->|\breturn|\bthrow)\s*$")


class Refused(Exception):
    """The program cannot be recorded; the message says why and what to do."""


def split_line(line):
    """A source line as (code, bare, comment): the code before its comment, that code
    with its string and character literals emptied, and the comment."""
    code, bare, comment, i = [], [], "", 0
    while i < len(line):
        c = line[i]
        if line.startswith("//", i):
            comment = line[i + 2 :].strip()
            break
        if line.startswith("/*", i):
            end = line.find("*/", i + 2)
            i = len(line) if end < 0 else end + 2
            continue
        if c in "\"'":
            j = i + 1
            while j < len(line) and line[j] != c:
                j += 2 if line[j] == "\\" else 1
            code.append(line[i : j + 1])
            bare.append(c + c)
            i = j + 1
            continue
        code.append(c)
        bare.append(c)
        i += 1
    return "".join(code).strip(), "".join(bare).strip(), comment


def statements(source):
    """For each line number, the first and last line of the statement it is part of:
    a statement goes on while its brackets are open or its line ends in an operator."""
    extent = {}
    first, depth = None, 0
    for number, text in enumerate(source, 1):
        _, code, _ = split_line(text)
        if first is None:
            if not code or code.startswith("#"):
                extent[number] = (number, number)
                continue
            first = number
        depth += sum(code.count(c) for c in "([") - sum(code.count(c) for c in ")]")
        if depth <= 0 and not CONTINUES.search(code):
            for line in range(first, number + 1):
                extent[line] = (first, number)
            first, depth = None, 0
    if first is not None:
        for line in range(first, len(source) + 1):
            extent[line] = (first, len(source))
    return extent


class Recording:
    def __init__(self):
        self.max_steps = int(os.environ.get("RECORDING_MAX_STEPS", "2000"))
        self.scratch = os.path.dirname(os.environ["RECORDING_OUT"])
        self.stdout_path = os.path.join(self.scratch, "stdout")
        self.stderr_path = os.path.join(self.scratch, "stderr")
        self.stdout_taken = 0
        self.partial = b""
        self.steps = []
        self.stops = 0
        self.current = None  # the open step: its frame, statement and last pc
        self.pending_events = []  # what happened before the first step
        self.freds = {}  # id -> its life
        self.live = {}  # address -> id of the Fred living there
        self.dead = {}  # address -> id of the last Fred destroyed there
        self.owners_live = {}  # address -> kind, for every FredPtr and unique_ptr made
        self.type_cache = {}
        self.block_cache = {}
        self.ended = None
        self.exit_code = None
        self.stop_signal = None

    # Checking what is to be recorded.

    def check_program(self):
        main = gdb.lookup_global_symbol("main")
        if main is None or main.symtab is None:
            try:
                gdb.parse_and_eval("'Fred::service() const'")
            except gdb.error as error:
                raise Refused(
                    "it is not built from this project's library: it has no Fred"
                ) from error
            raise Refused(
                "it has no debug information: build it with the debug preset "
                "(cmake --preset debug && cmake --build --preset debug)"
            )
        try:
            self.fred_type = gdb.lookup_type("Fred")
        except gdb.error as error:
            raise Refused("it is not built from this project's library: it has no Fred") from error
        self.source_path = main.symtab.fullname()
        self.symtab = main.symtab
        if not os.path.isfile(self.source_path):
            raise Refused(f"gdb cannot find its source file {self.source_path}")
        gdb.execute("list main", to_string=True)
        info = gdb.execute("info source", to_string=True)
        producer = re.search(r"^Producer is (.*)\.$", info, re.MULTILINE)
        if producer and OPTIMISED.search(producer.group(1)):
            raise Refused(
                "it is built with optimisation, which leaves statements and "
                "variables out: build it with the debug preset"
            )
        with open(self.source_path, encoding="utf-8", errors="replace") as text:
            self.source_text = text.read()
        self.source = self.source_text.splitlines()
        self.extent = statements(self.source)

    # Breakpoints.

    def set_breakpoints(self):
        self.line_pcs = set()
        self.last_lines = {}  # function entry -> the line of its closing brace
        for entry in self.symtab.linetable():
            if entry.line <= 0:
                continue
            block = gdb.block_for_pc(entry.pc)
            while block is not None and block.function is None:
                block = block.superblock
            if block is None or block.start == entry.pc or self.generated(block):
                continue
            self.line_pcs.add(entry.pc)
            if block.start not in self.last_lines:
                self.last_lines[block.start] = self.closing_brace(block.function.line)
        for pc in sorted(self.line_pcs):
            gdb.Breakpoint(f"*{pc:#x}", internal=True)
        self.watch("Fred::Fred", self.fred_made)
        self.watch("Fred::~Fred", self.fred_destroyed)
        self.watch("Fred::service", self.fred_serviced)
        self.watch("FredPtr::FredPtr", lambda: self.owner_made("FredPtr"))
        self.watch("FredPtr::~FredPtr", self.owner_destroyed)
        unique = "std::unique_ptr<Fred, std::default_delete<Fred> >"
        self.watch(f"{unique}::unique_ptr", lambda: self.owner_made("unique_ptr"))
        self.watch(f"{unique}::~unique_ptr", self.owner_destroyed)

    def closing_brace(self, first):
        """The line of the brace that closes the function declared at line first."""
        depth, opened = 0, False
        for number in range(first, len(self.source) + 1):
            _, bare, _ = split_line(self.source[number - 1])
            for character in bare:
                if character == "{":
                    depth, opened = depth + 1, True
                elif character == "}":
                    depth -= 1
                    if opened and depth == 0:
                        return number
        return None

    def generated(self, block):
        """Whether a function is the compiler's rather than the program's: static
        initialisation, or a special member a struct did not write, which sits on
        the struct's own line."""
        name = block.function.name
        if name.startswith(("_GLOBAL__", "__static_initialization")):
            return True
        line = block.function.line
        return (
            0 < line <= len(self.source)
            and re.match(r"\s*(struct|class|union)\b", self.source[line - 1]) is not None
        )

    def watch(self, function, action):
        """Calls action at the first instruction of every overload of function, where
        the arguments are still in their registers, without stopping the program."""
        try:
            probe = gdb.Breakpoint(function, internal=True)
        except gdb.error:
            return
        entries = set()
        for location in probe.locations:
            block = gdb.block_for_pc(location.address)
            while block is not None and block.function is None:
                block = block.superblock
            if block is not None:
                entries.add(block.start)
        probe.delete()
        for entry in entries:
            Watcher(f"*{entry:#x}", action)

    # What the watchers see.

    def event(self, event):
        event["output"] = self.output_size()
        (self.steps[-1]["events"] if self.steps else self.pending_events).append(event)

    def step_index(self):
        return max(len(self.steps) - 1, 0)

    def fred_made(self):
        frame = gdb.newest_frame()
        this = int(frame.read_register("rdi"))
        fred = int(gdb.parse_and_eval("Fred::s_nextId"))
        caller = frame.older()
        made_here = caller is not None and self.in_source(caller)
        source_fred = None
        if frame.function().name.startswith("Fred::Fred(Fred const"):
            source = int(frame.read_register("rsi"))
            source_fred = self.live.get(source)
            if source_fred is None and source in self.dead:
                self.event(
                    {"event": "use after destroy", "fred": self.dead[source], "how": "copied from"}
                )
                source_fred = self.dead[source]
        self.live[this] = fred
        self.freds[fred] = {
            "made": self.step_index(),
            "copied_from": source_fred,
            "destroyed": None,
            "address": this,
            "in_sight": made_here and not self.on_stack(this),
        }
        self.event(
            {
                "event": "copied"
                if frame.function().name.startswith("Fred::Fred(Fred const")
                else "made",
                "fred": fred,
                "from": source_fred,
            }
        )

    def fred_destroyed(self):
        this = int(gdb.newest_frame().read_register("rdi"))
        if this in self.live:
            fred = self.live.pop(this)
            self.dead[this] = fred
            self.freds[fred]["destroyed"] = self.step_index()
            self.event({"event": "destroyed", "fred": fred, "address": this})
        elif this in self.dead:
            self.event({"event": "double delete", "fred": self.dead[this], "address": this})

    def fred_serviced(self):
        this = int(gdb.newest_frame().read_register("rdi"))
        if this not in self.live and this in self.dead:
            self.event(
                {"event": "use after destroy", "fred": self.dead[this], "how": "service called"}
            )

    def owner_made(self, kind):
        self.owners_live[int(gdb.newest_frame().read_register("rdi"))] = kind

    def owner_destroyed(self):
        this = int(gdb.newest_frame().read_register("rdi"))
        kind = self.owners_live.pop(this, None)
        if kind is not None:
            self.event(
                {"event": "owner gone", "object": this, "pointer": self.owned_pointer(this, kind)}
            )

    def owned_pointer(self, address, kind):
        """The pointer an owner at this address holds."""
        if kind == "FredPtr":
            owner = gdb.Value(address).cast(gdb.lookup_type("FredPtr").pointer())
            return int(owner.dereference()["m_ptr"])
        return int(gdb.Value(address).cast(self.fred_type.pointer().pointer()).dereference())

    # Where things are.

    def in_source(self, frame):
        sal = frame.find_sal()
        return sal.symtab is not None and sal.symtab.fullname() == self.source_path

    def on_stack(self, address):
        return self.stack[0] <= address < self.stack[1]

    def read_maps(self):
        pid = gdb.selected_inferior().pid
        ranges = {}
        with open(f"/proc/{pid}/maps", encoding="utf-8") as maps:
            for line in maps:
                fields = line.split()
                if len(fields) >= 6 and fields[5] in ("[stack]", "[heap]"):
                    start, end = (int(part, 16) for part in fields[0].split("-"))
                    ranges[fields[5]] = (start, end)
        return ranges

    # The holders.

    def classify(self, value_type):
        """What a variable of this type holds: a kind, or a list of (name, type) to
        look into, or None."""
        key = str(value_type)
        if key in self.type_cache:
            return self.type_cache[key]
        plain = value_type.strip_typedefs()
        result = None
        name = plain.unqualified().name or ""
        if (
            plain.code == gdb.TYPE_CODE_PTR
            and plain.target().strip_typedefs().unqualified().name == "Fred"
        ):
            result = "pointer"
        elif (
            plain.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF)
            and plain.target().strip_typedefs().unqualified().name == "Fred"
        ):
            result = "reference"
        elif name == "Fred":
            result = "value"
        elif name == "FredPtr":
            result = "FredPtr"
        elif UNIQUE_PTR.match(name):
            result = "unique_ptr"
        elif plain.code == gdb.TYPE_CODE_ARRAY:
            low, high = plain.range()
            element = plain.target()
            if self.classify(element) is not None:
                result = [
                    (f"[{index}]", index)
                    for index in range(low, min(high, low + ARRAY_LIMIT - 1) + 1)
                ]
        elif (
            plain.code == gdb.TYPE_CODE_STRUCT
            and not name.startswith("std::")
            and not name.startswith("__")
        ):
            self.type_cache[key] = None  # a type that holds itself, through a pointer
            fields = [
                (f".{field.name}", field.name)
                for field in plain.fields()
                if field.name
                and not field.is_base_class
                and hasattr(field, "bitpos")
                and self.classify(field.type) is not None
            ]
            result = fields or None
        self.type_cache[key] = result
        return result

    def holder(self, key, value, kind, declared, found, frame):
        """Notes one holder, or what it contains."""
        if isinstance(kind, list):
            for suffix, member in kind:
                part = value[member]
                self.holder(key + suffix, part, self.classify(part.type), declared, found, frame)
            return
        if kind == "reference":
            target = value.referenced_value()
            if declared:
                found[key] = self.pointing(
                    "reference", frame, int(target.address), int(target.address)
                )
            return
        address = int(value.address) if value.address is not None else None
        if kind == "pointer":
            if declared:
                found[key] = self.pointing("pointer", frame, address, int(value))
        elif kind == "value":
            if address in self.live:
                found[key] = self.pointing("value", frame, address, address)
        elif address in self.owners_live:
            pointer = (
                gdb.Value(address).cast(self.fred_type.pointer().pointer()).dereference()
                if kind == "unique_ptr"
                else value["m_ptr"]
            )
            found[key] = self.pointing(kind, frame, address, int(pointer))

    def pointing(self, kind, frame, address, target):
        return {
            "kind": kind,
            "frame": frame,
            "object": address,
            "address": target,
            "fred": self.live.get(target),
            "was": self.dead.get(target),
        }

    def block_symbols(self, block):
        key = (block.start, block.end)
        if key not in self.block_cache:
            self.block_cache[key] = [
                (symbol, self.classify(symbol.type))
                for symbol in block
                if (symbol.is_variable or symbol.is_argument) and self.classify(symbol.type)
            ]
        return self.block_cache[key]

    def holders(self):
        found = {}
        frame = gdb.newest_frame()
        seen_functions = {}
        while frame is not None:
            if self.in_source(frame):
                name = frame.name() or "?"
                calls = seen_functions[name] = seen_functions.get(name, 0) + 1
                prefix = "" if name == "main" else f"{name}::"
                suffix = "" if calls == 1 else f" (call {calls})"
                line = self.extent.get(frame.find_sal().line, (0, 0))[0]
                block = frame.block()
                while block is not None:
                    for symbol, kind in self.block_symbols(block):
                        declared = symbol.is_argument or symbol.line < line
                        key = prefix + symbol.name + suffix
                        if key not in found:
                            self.holder(
                                key,
                                frame.read_var(symbol, block),
                                kind,
                                declared,
                                found,
                                name + suffix,
                            )
                    if block.function is not None:
                        break
                    block = block.superblock
            frame = frame.older()
        for block in (self.symtab.global_block(), self.symtab.static_block()):
            for symbol in block:
                kind = (
                    symbol.is_variable
                    and symbol.symtab is not None
                    and symbol.symtab.fullname() == self.source_path
                    and self.classify(symbol.type)
                )
                if kind and symbol.name not in found:
                    self.holder(symbol.name, symbol.value(), kind, True, found, "globals")
        return found

    def unreferenced(self, found):
        """The live Freds that learner code made or held and that nothing points at now:
        no holder seen, no owner anywhere, no word of the heap."""
        pointed = {holder["address"] for holder in found.values()}
        pointed.update(
            self.owned_pointer(address, kind) for address, kind in self.owners_live.items()
        )
        alone = [
            fred
            for address, fred in self.live.items()
            if self.freds[fred]["in_sight"] and address not in pointed
        ]
        if not alone:
            return []
        heap = self.read_maps().get("[heap]")
        result = []
        for fred in alone:
            address = self.freds[fred]["address"]
            if heap is None or "not found" in gdb.execute(
                f"find /g {heap[0]:#x}, {heap[1] - 8:#x}, {address:#x}", to_string=True
            ):
                result.append(fred)
        return result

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
        step["holders"] = found
        for holder in found.values():
            if holder["fred"] is not None:
                self.freds[holder["fred"]]["in_sight"] = True
        if gdb.selected_inferior().pid == 0:  # it has exited: what is alive is lost
            step["unreferenced"] = [
                fred for fred in self.live.values() if self.freds[fred]["in_sight"]
            ]
        else:
            step["unreferenced"] = self.unreferenced(found) if self.live else []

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
        frame = gdb.newest_frame()
        pc = frame.pc()
        line = frame.find_sal().line
        first, last = self.extent.get(line, (line, line))
        function = frame.block()
        while function.function is None:
            function = function.superblock
        call = (frame.name(), int(frame.read_register("rbp")))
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
            self.close_step(self.holders())
            self.ended = {
                "how": "step limit",
                "steps": len(self.steps),
                "message": f"stopped in step {len(self.steps)}, which did not end",
            }
            return False
        found = self.holders()
        self.close_step(found)
        if len(self.steps) >= self.max_steps:
            self.ended = {
                "how": "step limit",
                "steps": self.max_steps,
                "message": f"stopped after {self.max_steps} steps",
            }
            return False
        self.current = (identity, pc, line == self.last_lines.get(function.start))
        lines = self.source[first - 1 : last]
        parts = [split_line(text) for text in lines]
        code = " ".join(filter(None, (part[0] for part in parts)))
        note = " ".join(filter(None, (part[2] for part in parts)))
        self.steps.append(
            {
                "line": first,
                "last_line": last,
                "function": frame.name(),
                "code": code,
                "note": note,
                "printed": [],
                "events": self.pending_events,
                "holders": {},
            }
        )
        self.pending_events = []
        return True

    def stopped_by_signal(self, name):
        found = self.holders() if self.in_source_anywhere() else {}
        self.close_step(found)
        backtrace = []
        frame = gdb.newest_frame()
        while frame is not None:
            backtrace.append(frame.name() or "??")
            frame = frame.older()
        self.ended = {
            "how": "signal",
            "signal": name,
            "message": self.last_error_line(),
            "backtrace": backtrace,
        }

    def in_source_anywhere(self):
        frame = gdb.newest_frame()
        while frame is not None:
            if self.in_source(frame):
                return True
            frame = frame.older()
        return False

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

    def run(self):
        gdb.events.exited.connect(self.on_exit)
        gdb.events.stop.connect(self.on_stop)
        stdin = os.environ.get("RECORDING_STDIN", "/dev/null")
        gdb.execute("set exec-wrapper stdbuf -o0")
        # The arguments are given again: redirections alone would replace them.
        arguments = re.sub(
            r'^.*is "(.*)"\.\n?$', r"\1", gdb.execute("show args", to_string=True), flags=re.DOTALL
        )
        gdb.execute(
            f"starti {arguments} <{quote(stdin)} >{quote(self.stdout_path)} "
            f"2>{quote(self.stderr_path)}",
            to_string=True,
        )
        self.stack = self.read_maps()["[stack]"]
        self.set_breakpoints()
        while True:
            self.stop_signal = None
            gdb.execute("continue", to_string=True)
            if gdb.selected_inferior().pid == 0:
                self.close_step({})
                if self.ended is None:
                    self.ended = {"how": "exited", "status": self.exit_code}
                break
            if self.stop_signal is not None:
                self.stopped_by_signal(self.stop_signal)
                gdb.execute("kill", to_string=True)
                break
            if gdb.newest_frame().pc() in self.line_pcs and not self.stopped_at_line():
                gdb.execute("kill", to_string=True)
                break
        if self.partial and self.steps:
            self.steps[-1]["printed"].append(self.partial.decode("utf-8", "replace"))

    def on_exit(self, event):
        self.exit_code = getattr(event, "exit_code", None)

    def on_stop(self, event):
        if isinstance(event, gdb.SignalEvent) and event.stop_signal != "SIGTRAP":
            self.stop_signal = event.stop_signal

    def result(self):
        return {
            "program": gdb.current_progspace().filename,
            "source": {"path": self.source_path, "text": self.source_text},
            "steps": self.steps,
            "freds": {str(fred): life for fred, life in self.freds.items()},
            "ended": self.ended,
        }


class Watcher(gdb.Breakpoint):
    def __init__(self, location, action):
        super().__init__(location, internal=True)
        self.action = action

    def stop(self):
        self.action()
        return False


def quote(path):
    return "'" + path.replace("'", "'\\''") + "'"


def main():
    for setting in (
        "pagination off",
        "confirm off",
        "print pretty off",
        "width 0",
        "startup-with-shell on",
    ):
        gdb.execute(f"set {setting}")
    recording = Recording()
    try:
        recording.check_program()
        recording.run()
        result = recording.result()
    except Refused as refusal:
        result = {"refused": str(refusal)}
    with open(os.environ["RECORDING_OUT"], "w", encoding="utf-8") as out:
        json.dump(result, out)


main()
