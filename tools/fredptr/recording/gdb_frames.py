"""Where the program is: its newest frame, the calls of the recorded file's
functions on the stack and their variables block by block, the file's globals,
and a watched call at its first instruction. A call is told apart by its
frame's base, x86-64's rbp; a watched call's arguments are read from rdi
(this) and rsi (a copy's source)."""

import gdb

from .target import Frame, Scope, Symbol

SYSTEM_FOLDERS = ("/usr/include/", "/usr/lib/")  # the standard library's headers


def function_block(block):
    """The block of the function a block of code is in, or None."""
    while block is not None and block.function is None:
        block = block.superblock
    return block


def base(frame):
    return int(frame.read_register("rbp"))


class WatchedCall:
    """A watched call at its first instruction, as target.Call has it; what costs
    a walk of the stack is read only when asked for."""

    def __init__(self, frames, frame):
        self.frame = frame
        self.frames = frames
        self.this = int(frame.read_register("rdi"))
        self.second = int(frame.read_register("rsi"))

    @property
    def function(self):
        return self.frame.function().name

    @property
    def caller_in_program(self):
        """Whether the call comes from the program's own files, any of them, and
        not from the standard library's code, whose Freds live in containers."""
        caller = self.frame.older()
        return caller is not None and self.frames.in_program(caller)


class GdbFrames:
    def __init__(self, program, process):
        self.program = program  # for main's source file, once it is known
        self.process = process  # for the newest frame
        self.block_symbols = {}
        self.program_files = {}  # a symbol table's file name -> whether it is the program's

    def here(self):
        """Where the newest frame is: (pc, line, function, frame base, function start)."""
        frame = self.process.newest()
        block = function_block(frame.block())
        return (
            frame.pc(),
            frame.find_sal().line,
            frame.name(),
            base(frame),
            block.start if block is not None else None,
        )

    def backtrace(self):
        names = []
        frame = self.process.newest()
        while frame is not None:
            names.append(frame.name() or "??")
            frame = frame.older()
        return names

    def in_source(self, frame):
        sal = frame.find_sal()
        return sal.symtab is not None and sal.symtab.fullname() == self.program.source_path

    def in_program(self, frame):
        sal = frame.find_sal()
        if sal.symtab is None:
            return False
        path = sal.symtab.filename
        if path not in self.program_files:
            self.program_files[path] = not sal.symtab.fullname().startswith(SYSTEM_FOLDERS)
        return self.program_files[path]

    def in_source_anywhere(self):
        return next(self._in_source(), None) is not None

    def _in_source(self):
        """The frames of the source file's functions, the newest first."""
        frame = self.process.newest()
        while frame is not None:
            if self.in_source(frame):
                yield frame
            frame = frame.older()

    def call(self):
        """The watched call the program has just entered."""
        return WatchedCall(self, gdb.newest_frame())

    def source_calls(self):
        """Each call of the source file's functions on the stack, the newest first:
        (function, frame base, line, pc)."""
        return [
            (frame.name(), base(frame), frame.find_sal().line, frame.pc())
            for frame in self._in_source()
        ]

    def source_frames(self):
        """The frames of the source file's functions, the newest first, with their
        variables."""
        for frame in self._in_source():
            yield Frame(frame.name() or "?", frame.find_sal().line, self._scopes(frame))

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
        symtab, path = self.program.symtab, self.program.source_path
        symbols = [
            Symbol(symbol.name, symbol.line, False, symbol.type, symbol)
            for block in (symtab.global_block(), symtab.static_block())
            for symbol in block
            if symbol.is_variable and symbol.symtab is not None and symbol.symtab.fullname() == path
        ]
        return Scope(("globals",), symbols, lambda symbol: symbol.value())

    def read_static(self, handle):
        """A static variable's value, which needs no frame."""
        return handle.value()
