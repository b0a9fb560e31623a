"""A program as the recorder's modules see it through their target, made by hand:
calls of the watched functions, frames, types and memory."""

from fredptr.recording.target import Call, Frame, Scope, Shape, Symbol

FRED = Shape("struct", "Fred", None, (), [])
FREDPTR = Shape("struct", "FredPtr", None, (), [])
INT = Shape("other", "int", None, (), [])


def pointer_to(shape):
    return Shape("pointer", "", shape, (), [])


def reference_to(shape):
    return Shape("reference", "", shape, (), [])


def array_of(shape, count):
    return Shape("array", "", shape, (0, count - 1), [])


def struct(name, **fields):
    return Shape("struct", name, None, (), list(fields.items()))


class Value:
    """A value at an address: a pointer's target, or a struct's or array's parts."""

    def __init__(self, shape, address, pointer=0, parts=None, size=8):
        self.shape, self.address, self.pointer, self.parts = shape, address, pointer, parts or {}
        self.size = size


def call(function, this, second=0, caller_in_program=True):
    """A watched call, at its first instruction."""
    return Call(function, this, second, caller_in_program)


def variable(name, value, line=1, is_argument=False):
    """A variable and its value in one call."""
    return Symbol(name, line, is_argument, value.shape, name), value


def scope(key, variables):
    """A block of code's variables, with their values in one call: like gdb's, its
    symbols are the same whichever call reads them."""
    values = {symbol.name: value for symbol, value in variables}
    return Scope(key, [symbol for symbol, _ in variables], values.get)


def frame(name, line, *symbols):
    return Frame(name, line, [scope((name,), symbols)])


class FakeTarget:
    """One fake for every part of the target the modules take: where the program
    is, and its values and memory."""

    error = LookupError  # what a read of memory the fake does not have raises

    def __init__(self):
        self.next_id = 0
        self.owner_pointers = {}  # owner's address -> the pointer it holds
        self.frames = []
        self.global_symbols = []
        self.static_values = {}  # a function static's name -> its value
        self.heap = None  # (start, end)
        self.fast_bin_heads = ()  # as main_arena's fast bins: free chunks' starts
        self.memory = {}  # where a piece of memory starts -> the words it holds

    # Lives
    def next_fred_id(self):
        return self.next_id

    def owned_pointer(self, address, kind):
        return self.owner_pointers[address]

    # Heap
    def memory_ranges(self):
        return {} if self.heap is None else {"[heap]": self.heap}

    def fast_bins(self):
        return self.fast_bin_heads

    def read(self, start, end):
        if start not in self.memory:
            raise LookupError(f"no memory at {start:#x}")
        data = b"".join(word.to_bytes(8, "little") for word in self.memory[start])
        return data[: end - start].ljust(end - start, b"\0")

    def memory_of(self, value):
        if value.shape.kind == "reference":
            return None
        return value.address, value.size

    # Holders
    def source_frames(self):
        return iter(self.frames)

    def read_static(self, handle):
        return self.static_values[handle]

    def globals(self):
        return scope(("globals",), self.global_symbols)

    def type_key(self, shape):
        return repr(shape)

    def shape(self, shape):
        return shape

    def type_of(self, value):
        return value.shape

    def part(self, value, member):
        return value.parts[member]

    def address_of(self, value):
        return value.address

    def pointer_value(self, value):
        return value.pointer

    def referenced_address(self, value):
        return value.pointer
