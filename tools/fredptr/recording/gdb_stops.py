"""Where the program stops, and what is noted without stopping it: a breakpoint
on each line-table entry of the recorded file, watchers at the first
instruction of library functions (where their arguments are still in their
registers), the return of a call awaited where its caller resumes, the
program's exit, and operator delete, which keeps a destroyed Fred's memory."""

import gdb

from .gdb_frames import base, function_block


class Noter(gdb.Breakpoint):
    """Calls action where the program gets to location, without stopping it; a
    location in a library not loaded yet is set once it is."""

    def __init__(self, location, action):
        super().__init__(location, internal=True)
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
        return (frame.pc(), base(frame)) in self.armed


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


class GdbStops:
    def __init__(self, program, process, frames):
        self.program = program  # for main's source file's line table
        self.process = process
        self.frames = frames
        self.delete_entries = set()
        self.exit_breakpoint = None
        self.noters = []
        self.return_stops = {}  # pc where a caller resumes -> its breakpoint
        self.armed_returns = {}  # (pc, frame base) of each return awaited -> its call

    def line_entries(self):
        """Each (pc, line, function start, function name, function line) of the
        source file's line table, but for functions' first instructions."""
        for entry in self.program.symtab.linetable():
            if entry.line <= 0:
                continue
            block = function_block(gdb.block_for_pc(entry.pc))
            if block is None or block.start == entry.pc:
                continue
            yield entry.pc, entry.line, block.start, block.function.name, block.function.line

    def stop_at(self, pc):
        gdb.Breakpoint(f"*{pc:#x}", internal=True)

    def entries_of(self, function):
        """The first instruction of every overload of function, by its name."""
        try:
            probe = gdb.Breakpoint(function, internal=True)
        except gdb.error:
            return set()
        entries = set()
        for location in probe.locations:
            block = function_block(gdb.block_for_pc(location.address))
            if block is not None:
                entries.add(block.start)
        probe.delete()
        return entries

    def watch(self, function, action):
        """Calls action with the call (a gdb_frames.WatchedCall) at the first
        instruction of every overload of function, without stopping the program."""
        frames = self.frames
        for entry in self.entries_of(function):
            self.noters.append(Noter(f"*{entry:#x}", lambda: action(frames.call())))

    def watch_forks(self, action):
        """Calls action whenever the program forks; the child runs on unrecorded."""
        self.noters += [Noter(name, action) for name in ("fork", "vfork")]

    def watch_own_buffering(self, action):
        """Calls action when the program has its standard streams buffer on their
        own (std::ios_base::sync_with_stdio(false)), which no stdbuf can undo."""

        def called():
            if int(gdb.newest_frame().read_register("rdi")) & 0xFF == 0:
                action()

        self.noters.append(Noter("std::ios_base::sync_with_stdio(bool)", called))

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

    def at_delete(self, pc):
        return pc in self.delete_entries

    def free_now(self):
        """Frees the memory the operator delete the program has just entered was
        given, as the program's own call of free would: the delete then frees it
        a second time."""
        pointer = int(gdb.newest_frame().read_register("rdi"))
        self.process.call(f"(void)free({pointer:#x})")

    def stop_on_return(self):
        """Arms a stop where the newest frame's caller resumes, when that caller is
        a function of the source file; its pc, or None."""
        caller = self.process.newest().older()
        if caller is None or not self.frames.in_source(caller):
            return None
        pc, frame_base = caller.pc(), base(caller)
        if pc not in self.return_stops:
            self.return_stops[pc] = Returner(f"*{pc:#x}", self.armed_returns)
        # The line of the call, which the resume address may be past.
        self.armed_returns[(pc, frame_base)] = (
            caller.name(),
            frame_base,
            caller.find_sal().line,
            pc,
        )
        return pc

    def returned(self, pc):
        """The call an armed return came back to, as (function, frame base, line of
        the call, pc), disarmed; or None."""
        if pc not in self.return_stops:
            return None
        return self.armed_returns.pop((pc, base(self.process.newest())), None)
