"""The recorder's one contact with gdb: the program's registers, frames, types and
memory, in the plain terms the other modules of the recorder take. It is the
only module that imports gdb; the others are given a target and their tests give
them a fake one.

The watchers read a call's arguments from its registers at the call's first
instruction, and a call is told apart by its frame's base: x86-64's rdi (this),
rsi (a copy's source) and rbp. A program built for another architecture is
refused.
"""

import re
import signal as signal_module

import gdb

from .target import Frame, Scope, Shape, Symbol

REGISTERS_READ = "x86-64 (rdi, rsi, rbp)"
# The standard containers and owners looked into, as libstdc++ lays them out.
STANDARD = {
    "std::vector<": "vector",
    "std::array<": "std array",
    "std::optional<": "optional",
    "std::shared_ptr<": "shared_ptr",
}
ELEMENT_LIMIT = 64  # elements of a container looked into


class WatchedCall:
    """A watched call at its first instruction, as target.Call has it; what costs
    a walk of the stack is read only when asked for."""

    def __init__(self, target, frame):
        self.frame = frame
        self.target = target
        self.this = int(frame.read_register("rdi"))
        self.second = int(frame.read_register("rsi"))

    @property
    def function(self):
        return self.frame.function().name

    @property
    def caller_in_source(self):
        caller = self.frame.older()
        return caller is not None and self.target.in_source(caller)


class Noter(gdb.Breakpoint):
    """Notes a call of a library function, once the library is loaded, without
    stopping the program."""

    def __init__(self, function, action):
        super().__init__(function, internal=True)
        self.action = action

    def stop(self):
        self.action()
        return False


class Returner(gdb.Breakpoint):
    """Stops where a caller resumes, for the calls whose return is awaited."""

    def __init__(self, location, armed):
        super().__init__(location, internal=True)
        self.armed = armed

    def stop(self):
        frame = gdb.newest_frame()
        return (frame.pc(), int(frame.read_register("rbp"))) in self.armed


class Keeper(gdb.Breakpoint):
    """At operator delete: for a pointer to keep, makes it delete nothing (its
    pointer null, in the register it is passed in) without stopping; for one kept
    already, stops, so that the memory can be freed for this delete to free again."""

    def __init__(self, location, should_keep):
        super().__init__(location, internal=True)
        self.should_keep = should_keep

    def stop(self):
        verdict = self.should_keep(int(gdb.newest_frame().read_register("rdi")))
        if verdict == "keep":
            gdb.parse_and_eval("$rdi = 0")  # cheaper than a command
        return verdict == "free twice"


class Watcher(gdb.Breakpoint):
    def __init__(self, location, action):
        super().__init__(location, internal=True)
        self.action = action

    def stop(self):
        self.action()
        return False


def quote(path):
    return "'" + path.replace("'", "'\\''") + "'"


class GdbTarget:
    error = gdb.error  # what a failed read of the program raises

    def __init__(self):
        for setting in (
            "pagination off",
            "confirm off",
            "print pretty off",
            "width 0",
            "startup-with-shell on",
            # Library functions are watched before their library is loaded.
            "breakpoint pending on",
        ):
            gdb.execute(f"set {setting}")
        self.source_path = None
        self.block_symbols = {}
        self.symtab = None
        self.fred_type = None
        self.stop_signal = None
        self.stopped_in = None  # the newest frame at the program's last stop
        self.exit_code = None
        self.delete_entries = set()
        self.next_id_address = None
        self.return_stops = {}  # pc where a caller resumes -> its breakpoint
        self.armed_returns = {}  # (pc, frame base) of each return awaited -> its call

    # What the program is.

    def program(self):
        return gdb.current_progspace().filename

    def architecture(self):
        return gdb.selected_inferior().architecture().name()

    def main_source(self):
        """main's source file, or None where main has no debug information."""
        main = gdb.lookup_global_symbol("main")
        if main is None or main.symtab is None:
            return None
        self.symtab = main.symtab
        self.source_path = main.symtab.fullname()
        return self.source_path

    def has_fred_type(self):
        try:
            self.fred_type = gdb.lookup_type("Fred")
        except gdb.error:
            return False
        return True

    def has_symbols(self):
        """Whether the program still has its symbols (a stripped one has none)."""
        try:
            found = gdb.execute("info address main", to_string=True)
        except gdb.error:
            return False
        return "is at" in found or "is a function" in found

    def has_fred_code(self):
        """Whether Fred's code is linked in, debug information or not."""
        try:
            gdb.parse_and_eval("'Fred::service() const'")
        except gdb.error:
            return False
        return True

    def producer(self):
        """The compiler and flags of main's source file, as its debug information
        says; "" where it says nothing."""
        gdb.execute("list main", to_string=True)
        info = gdb.execute("info source", to_string=True)
        found = re.search(r"^Producer is (.*)\.$", info, re.MULTILINE)
        return found.group(1) if found else ""

    # Breakpoints.

    def line_entries(self):
        """Each (pc, line, function start, function name, function line) of the
        source file's line table, but for functions' first instructions."""
        for entry in self.symtab.linetable():
            if entry.line <= 0:
                continue
            block = self._function_block(gdb.block_for_pc(entry.pc))
            if block is None or block.start == entry.pc:
                continue
            yield entry.pc, entry.line, block.start, block.function.name, block.function.line

    def stop_at(self, pc):
        gdb.Breakpoint(f"*{pc:#x}", internal=True)

    def watch(self, function, action):
        """Calls action at the first instruction of every overload of function, where
        the arguments are still in their registers, without stopping the program."""
        try:
            probe = gdb.Breakpoint(function, internal=True)
        except gdb.error:
            return
        entries = set()
        for location in probe.locations:
            block = self._function_block(gdb.block_for_pc(location.address))
            if block is not None:
                entries.add(block.start)
        probe.delete()
        for entry in entries:
            Watcher(f"*{entry:#x}", action)

    @staticmethod
    def _function_block(block):
        while block is not None and block.function is None:
            block = block.superblock
        return block

    # Running.

    def start(self, stdin, stdout, stderr):
        gdb.events.exited.connect(self._on_exit)
        gdb.events.stop.connect(self._on_stop)
        gdb.execute("set exec-wrapper stdbuf -o0")
        # The arguments are given again: redirections alone would replace them.
        arguments = re.sub(
            r'^.*is "(.*)"\.\n?$', r"\1", gdb.execute("show args", to_string=True), flags=re.DOTALL
        )
        gdb.execute(
            f"starti {arguments} <{quote(stdin)} >{quote(stdout)} 2>{quote(stderr)}",
            to_string=True,
        )

    def resume(self, signal=None):
        """Runs to the next stop, delivering signal if one is named: ("exited",
        status), ("signal", name) or ("stopped", pc)."""
        self.stop_signal = self.stopped_in = None
        gdb.execute(f"signal {signal}" if signal else "continue", to_string=True)
        if not self.running():
            return "exited", self.exit_code
        if self.stop_signal is not None:
            return "signal", self.stop_signal
        self.stopped_in = gdb.newest_frame()
        return "stopped", self.stopped_in.pc()

    def _newest(self):
        """The newest frame: the one the program stopped in, found once per stop
        (finding it is much of the cost of a short step). While it runs, in the
        watchers, and after a call made at a stop, it is found again each time."""
        if self.stopped_in is not None and self.stopped_in.is_valid():
            return self.stopped_in
        return gdb.newest_frame()

    def running(self):
        return gdb.selected_inferior().pid != 0

    def pid(self):
        return gdb.selected_inferior().pid

    def takes_signal(self, name):
        """Whether the program handles or ignores the signal, rather than dying of it."""
        number = getattr(signal_module, name, None)
        if number is None:
            return False
        with open(f"/proc/{self.pid()}/status", encoding="utf-8") as status:
            masks = dict(line.split(":", 1) for line in status if ":" in line)
        taken = int(masks.get("SigCgt", "0"), 16) | int(masks.get("SigIgn", "0"), 16)
        return bool(taken >> (number - 1) & 1)

    def threads(self):
        return len(gdb.selected_inferior().threads())

    def statically_linked(self):
        """Whether the program loads no shared library at all, not even the C
        library: then nothing can be preloaded into it, stdbuf's unbuffering
        included."""
        return "No shared libraries loaded" in gdb.execute("info sharedlibrary", to_string=True)

    def watch_forks(self, action):
        """Calls action whenever the program forks; the child runs on unrecorded."""
        self.fork_watchers = [Noter(name, action) for name in ("fork", "vfork")]

    def watch_own_buffering(self, action):
        """Calls action when the program has its standard streams buffer on their
        own (std::ios_base::sync_with_stdio(false)), which no stdbuf can undo."""

        def called():
            if int(gdb.newest_frame().read_register("rdi")) & 0xFF == 0:
                action()

        self.buffering_watcher = Noter("std::ios_base::sync_with_stdio(bool)", called)

    def stop_at_exit(self):
        """Stops the program when it calls exit, as main returns: its globals and
        statics are still there, and their destructors are still to run."""
        self.exit_breakpoint = gdb.Breakpoint("exit", internal=True)

    def at_exit(self, pc):
        return any(location.address == pc for location in self.exit_breakpoint.locations)

    def keep_freed(self, should_keep):
        """From now on, a call of operator delete whose pointer should_keep(pointer)
        says "keep" frees nothing, and one it says "free twice" of stops the
        program, for free_now() to free it first."""
        self.delete_entries = set()
        for name in ("operator delete(void*, unsigned long)", "operator delete(void*)"):
            try:
                address = int(gdb.parse_and_eval(f"&'{name}'").cast(gdb.lookup_type("long")))
            except gdb.error:
                continue
            self.delete_entries.add(address)
            Keeper(f"*{address:#x}", should_keep)

    def free_now(self, pointer):
        """Frees memory as the program's own call of free would."""
        self.stopped_in = None  # the call runs the program
        gdb.execute(f"call (void)free({pointer:#x})", to_string=True)

    def deleting(self):
        """The pointer the operator delete the program has just entered was given."""
        return int(gdb.newest_frame().read_register("rdi"))

    def kill(self):
        gdb.execute("kill", to_string=True)

    def _on_exit(self, event):
        self.exit_code = getattr(event, "exit_code", None)

    def _on_stop(self, event):
        if isinstance(event, gdb.SignalEvent) and event.stop_signal != "SIGTRAP":
            self.stop_signal = event.stop_signal

    def memory_ranges(self):
        """The program's stack and heap, as {"[stack]": (start, end), "[heap]": ...},
        and "data": the writable memory of the program's own file (its globals and
        statics) and the anonymous mappings (large allocations among them)."""
        ranges = {"data": []}
        program = gdb.current_progspace().filename
        with open(f"/proc/{gdb.selected_inferior().pid}/maps", encoding="utf-8") as maps:
            for line in maps:
                fields = line.split()
                start, end = (int(part, 16) for part in fields[0].split("-"))
                name = fields[5] if len(fields) >= 6 else ""
                if name in ("[stack]", "[heap]"):
                    ranges[name] = (start, end)
                elif fields[1].startswith("rw") and name in ("", program):
                    ranges["data"].append((start, end))
        return ranges

    def read(self, start, end):
        """The program's memory from start to end, as bytes, in one read. Memory
        that cannot be read raises gdb.MemoryError, a gdb.error."""
        return bytes(gdb.selected_inferior().read_memory(start, end - start))

    # Where the program is.

    def here(self):
        """Where the newest frame is: (pc, line, function, frame base, function start)."""
        frame = self._newest()
        block = self._function_block(frame.block())
        return (
            frame.pc(),
            frame.find_sal().line,
            frame.name(),
            int(frame.read_register("rbp")),
            block.start if block is not None else None,
        )

    def backtrace(self):
        names = []
        frame = self._newest()
        while frame is not None:
            names.append(frame.name() or "??")
            frame = frame.older()
        return names

    def in_source(self, frame):
        sal = frame.find_sal()
        return sal.symtab is not None and sal.symtab.fullname() == self.source_path

    def in_source_anywhere(self):
        frame = self._newest()
        while frame is not None:
            if self.in_source(frame):
                return True
            frame = frame.older()
        return False

    def call(self):
        return WatchedCall(self, gdb.newest_frame())

    def next_fred_id(self):
        if self.next_id_address is None:
            self.next_id_address = int(gdb.parse_and_eval("&Fred::s_nextId"))
        data = gdb.selected_inferior().read_memory(self.next_id_address, 4)
        return int.from_bytes(bytes(data), "little", signed=True)

    def stop_on_return(self):
        """Arms a stop where the newest frame's caller resumes, when that caller is
        a function of the source file; its pc, or None."""
        caller = self._newest().older()
        if caller is None or not self.in_source(caller):
            return None
        pc, base = caller.pc(), int(caller.read_register("rbp"))
        if pc not in self.return_stops:
            self.return_stops[pc] = Returner(f"*{pc:#x}", self.armed_returns)
        # The line of the call, which the resume address may be past.
        self.armed_returns[(pc, base)] = (caller.name(), base, caller.find_sal().line, pc)
        return pc

    def returned(self, pc):
        """The call an armed return came back to, as (function, frame base, line of
        the call, pc), disarmed; or None."""
        if pc not in self.return_stops:
            return None
        return self.armed_returns.pop((pc, int(self._newest().read_register("rbp"))), None)

    def source_calls(self):
        """Each call of the source file's functions on the stack, the newest first:
        (function, frame base, line, pc)."""
        calls = []
        frame = self._newest()
        while frame is not None:
            if self.in_source(frame):
                calls.append(
                    (
                        frame.name(),
                        int(frame.read_register("rbp")),
                        frame.find_sal().line,
                        frame.pc(),
                    )
                )
            frame = frame.older()
        return calls

    def source_frames(self):
        """The frames of the source file's functions, the newest first."""
        frame = self._newest()
        while frame is not None:
            if self.in_source(frame):
                yield Frame(frame.name() or "?", frame.find_sal().line, self._scopes(frame))
            frame = frame.older()

    def _scopes(self, frame):
        scopes = []
        block = frame.block()
        while block is not None:
            scopes.append(
                Scope(
                    (block.start, block.end),
                    self._symbols(block),
                    lambda symbol, block=block: frame.read_var(symbol, block),
                )
            )
            if block.function is not None:
                break
            block = block.superblock
        return scopes

    def _symbols(self, block):
        key = (block.start, block.end)
        if key not in self.block_symbols:
            self.block_symbols[key] = [
                Symbol(
                    symbol.name,
                    symbol.line,
                    symbol.is_argument,
                    symbol.type,
                    symbol,
                    symbol.addr_class == gdb.SYMBOL_LOC_STATIC,
                )
                for symbol in block
                if symbol.is_variable or symbol.is_argument
            ]
        return self.block_symbols[key]

    def globals(self):
        """The source file's own global and static variables, as one scope."""
        symbols = [
            Symbol(symbol.name, symbol.line, False, symbol.type, symbol)
            for block in (self.symtab.global_block(), self.symtab.static_block())
            for symbol in block
            if symbol.is_variable
            and symbol.symtab is not None
            and symbol.symtab.fullname() == self.source_path
        ]
        return Scope(("globals",), symbols, lambda symbol: symbol.value())

    def read_static(self, handle):
        """A static variable's value, which needs no frame."""
        return handle.value()

    # Types and values.

    def type_key(self, value_type):
        """A key that tells types apart: two lambdas, or two local structs of one
        name in two functions, have the same name but members of their own."""
        plain = value_type.strip_typedefs()
        if plain.code != gdb.TYPE_CODE_STRUCT:
            return str(value_type)
        return (str(value_type), tuple((field.name, str(field.type)) for field in plain.fields()))

    def shape(self, value_type):
        plain = value_type.strip_typedefs()
        name = plain.unqualified().name or ""
        if plain.code == gdb.TYPE_CODE_PTR:
            return Shape("pointer", name, plain.target(), (), [])
        if plain.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
            return Shape("reference", name, plain.target(), (), [])
        if plain.code == gdb.TYPE_CODE_ARRAY:
            return Shape("array", name, plain.target(), plain.range(), [])
        standard = next(
            (kind for prefix, kind in STANDARD.items() if name.startswith(prefix)), None
        )
        if plain.code == gdb.TYPE_CODE_STRUCT and standard:
            return Shape(standard, name, plain.template_argument(0), (), [])
        if plain.code == gdb.TYPE_CODE_STRUCT:
            fields = [
                (field.name, field.type)
                for field in plain.fields()
                if field.name and not field.is_base_class and hasattr(field, "bitpos")
            ]
            return Shape("struct", name, None, (), fields)
        return Shape("other", name, None, (), [])

    def type_of(self, value):
        return value.type

    def part(self, value, member):
        """A member (by name) or an element (by index) of a value."""
        return value[member]

    def memory_of(self, value):
        """Where a variable's own memory is, as (start, size), or None: a
        reference's memory is not its own."""
        plain = value.type.strip_typedefs()
        if plain.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF) or value.address is None:
            return None
        return int(value.address), plain.sizeof

    def address_of(self, value):
        return int(value.address) if value.address is not None else None

    def pointer_value(self, value):
        return int(value)

    def referenced_address(self, value):
        return int(value.referenced_value().address)

    def elements(self, value, container):
        """The elements of a std::vector or std::array, the first ELEMENT_LIMIT."""
        if container == "std array":
            elements = value["_M_elems"]
            low, high = elements.type.strip_typedefs().range()
            return [elements[index] for index in range(low, min(high, low + ELEMENT_LIMIT - 1) + 1)]
        start, finish = value["_M_impl"]["_M_start"], value["_M_impl"]["_M_finish"]
        count = int(finish - start) if int(start) else 0
        return [(start + index).dereference() for index in range(min(count, ELEMENT_LIMIT))]

    def engaged(self, value):
        """What a std::optional holds, or None when it holds nothing."""
        payload = value["_M_payload"]
        return payload["_M_payload"]["_M_value"] if bool(payload["_M_engaged"]) else None

    def shared(self, value):
        """A std::shared_ptr's pointer, and how many share what it points at."""
        counted = value["_M_refcount"]["_M_pi"]
        count = int(counted.dereference()["_M_use_count"]) if int(counted) else 0
        return int(value["_M_ptr"]), count

    def owned_pointer(self, address, kind):
        """The pointer an owner of this kind at this address holds."""
        if kind == "FredPtr":
            owner = gdb.Value(address).cast(gdb.lookup_type("FredPtr").pointer())
            return int(owner.dereference()["m_ptr"])
        return int(gdb.Value(address).cast(self.fred_type.pointer().pointer()).dereference())
