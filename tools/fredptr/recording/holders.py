"""Every holder of a Fred the program can see after a step: the variables of the
recorded file's frames and its globals whose type holds a Fred (a pointer, a
reference, a Fred itself, a FredPtr, a std::unique_ptr<Fred> or a
std::shared_ptr<Fred>), with the members and array elements that do, the
elements of the standard containers learners use (std::vector, std::array,
std::optional), and the owner a pointer to one points at, as *name.

It reads FredPtr's m_ptr by that name (through values).
"""

import re

from .kinds import OWNER_KINDS

UNIQUE_PTR = re.compile(r"^std::unique_ptr<Fred, std::default_delete<Fred> ?>$")
ARRAY_LIMIT = 64  # elements of an array looked into


class Holders:
    def __init__(self, frames, values, lives, extent):
        """frames: where the program is (gdb_frames.GdbFrames); values: its types and
        values (gdb_values.GdbValues); extent: for each line, the first and last
        line of its statement."""
        self.frames = frames
        self.values = values
        self.lives = lives
        self.extent = extent
        self.type_cache = {}
        self.scope_cache = {}
        self.statics = {}  # key -> (symbol, kind, frame) of every function static seen
        # (start, end) of each looked-into vector's memory past its last element,
        # since the last look: what is left there the program cannot use.
        self.spare = []

    def classify(self, value_type):
        """What a variable of this type holds: a kind, or a list of (suffix, member)
        to look into, or None."""
        key = self.values.type_key(value_type)
        if key in self.type_cache:
            return self.type_cache[key]
        shape = self.values.shape(value_type)
        result = None
        if shape.kind in ("pointer", "reference"):
            if self.values.shape(shape.target).name == "Fred":
                result = shape.kind
            elif shape.kind == "pointer" and self.classify(shape.target) in OWNER_KINDS:
                result = ("pointer", self.classify(shape.target))  # the owner it points at
        elif shape.name == "Fred":
            result = "value"
        elif shape.name == "FredPtr":
            result = "FredPtr"
        elif UNIQUE_PTR.match(shape.name):
            result = "unique_ptr"
        elif shape.kind == "shared_ptr":
            if self.values.shape(shape.target).name == "Fred":
                result = "shared_ptr"
        elif shape.kind in ("vector", "std array", "optional"):
            inside = self.classify(shape.target)
            if inside is not None:
                result = (shape.kind, inside)
        elif shape.kind == "array":
            low, high = shape.range
            if self.classify(shape.target) is not None:
                result = [
                    (f"[{index}]", index)
                    for index in range(low, min(high, low + ARRAY_LIMIT - 1) + 1)
                ]
        elif shape.kind == "struct" and not shape.name.startswith(("std::", "__")):
            self.type_cache[key] = None  # a type that holds itself, through a pointer
            result = [
                (f".{readable(shape, name)}", name)
                for name, field_type in shape.fields
                if self.classify(field_type) is not None
            ] or None
        self.type_cache[key] = result
        return result

    def holder(self, key, value, kind, declared, found, frame):
        """Notes one holder, or what it contains."""
        values = self.values
        if isinstance(kind, tuple):  # a standard container, and what its elements hold
            container, inside = kind
            if container == "pointer":  # *key, an owner wherever it lives
                pointee = values.pointer_value(value) if declared else None
                if pointee in self.lives.owners:
                    found["*" + key] = self.lives.pointing(
                        inside, frame, pointee, values.owned_pointer(pointee, inside)
                    )
                return
            if container == "optional":
                held = values.engaged(value)
                if held is not None:
                    self.holder(key, held, inside, declared, found, frame)
                return
            if container == "vector" and declared:
                self.spare.append(values.spare_capacity(value))
            for index, element in enumerate(values.elements(value, container)):
                self.holder(f"{key}[{index}]", element, inside, declared, found, frame)
            return
        if kind == "shared_ptr":
            if declared:
                pointer, count = values.shared(value)
                found[key] = dict(
                    self.lives.pointing("shared_ptr", frame, values.address_of(value), pointer),
                    count=count,
                )
            return
        if isinstance(kind, list):
            for suffix, member in kind:
                part = values.part(value, member)
                self.holder(
                    key + suffix, part, self.classify(values.type_of(part)), declared, found, frame
                )
            return
        if kind == "reference":
            if declared:
                referenced = values.referenced_address(value)
                found[key] = self.lives.pointing("reference", frame, referenced, referenced)
            return
        address = values.address_of(value)
        if kind == "pointer":
            if declared:
                found[key] = self.lives.pointing(
                    "pointer", frame, address, values.pointer_value(value)
                )
        elif kind == "value":
            if address in self.lives.live:
                found[key] = self.lives.pointing("value", frame, address, address)
        elif address in self.lives.owners:
            found[key] = self.lives.pointing(
                kind, frame, address, values.owned_pointer(address, kind)
            )
        elif kind == "unique_ptr":
            # An empty unique_ptr is made with no call to watch: an owner once its
            # declaration has run, until its destructor, which is watched, runs.
            if not declared:
                self.lives.ended_owners.discard(address)  # to be made again, as in a loop
            elif address not in self.lives.ended_owners:
                self.lives.owner_seen(address, kind)
                found[key] = self.lives.pointing(
                    kind, frame, address, values.owned_pointer(address, kind)
                )

    def scope_symbols(self, scope):
        if scope.key not in self.scope_cache:
            self.scope_cache[scope.key] = [
                (symbol, kind) for symbol in scope.symbols if (kind := self.classify(symbol.type))
            ]
        return self.scope_cache[scope.key]

    def named_frames(self):
        """The source file's frames, the newest first, each with the prefix and
        suffix of its variables' names."""
        frames = list(self.frames.source_frames())
        calls, counts = {}, []
        for frame in reversed(frames):
            calls[frame.name] = calls.get(frame.name, 0) + 1
            counts.append(calls[frame.name])
        for frame, count in zip(frames, reversed(counts)):
            prefix = "" if frame.name == "main" else f"{frame.name}::"
            yield frame, prefix, "" if count == 1 else f" (call {count})"

    def variables(self):
        """Every variable of the source file's frames and every global, holder or
        not, as (name, value), named as holders are."""
        for frame, prefix, suffix in self.named_frames():
            for scope in frame.scopes:
                for symbol in scope.symbols:
                    yield prefix + symbol.name + suffix, lambda s=scope, h=symbol.handle: s.read(h)
        scope = self.frames.globals()
        for symbol in scope.symbols:
            yield global_name(symbol), lambda h=symbol.handle: scope.read(h)

    def seen(self):
        """Every holder now: key -> what it points at, with its frame. A key is a
        variable's name in main, "function::name" elsewhere, with " (call N)" for
        the Nth call of a function on the stack counted from the oldest, so that
        a new call never renames what is there already."""
        found = {}
        self.spare = []
        for frame, prefix, suffix in self.named_frames():
            line = self.extent.get(frame.line, (0, 0))[0]
            for scope in frame.scopes:
                for symbol, kind in self.scope_symbols(scope):
                    if symbol.is_static:  # one for every call, held after it
                        self.statics.setdefault(prefix + symbol.name, (symbol, kind, frame.name))
                        continue
                    key = prefix + symbol.name + suffix
                    if key not in found:
                        declared = symbol.is_argument or symbol.line < line
                        value = scope.read(symbol.handle)
                        self.holder(key, value, kind, declared, found, frame.name + suffix)
        for key, (symbol, kind, function) in self.statics.items():
            self.holder(key, self.frames.read_static(symbol.handle), kind, True, found, function)
        scope = self.frames.globals()
        for symbol, kind in self.scope_symbols(scope):
            key = global_name(symbol)
            if key not in found:
                self.holder(key, scope.read(symbol.handle), kind, True, found, "globals")
        return found


def readable(shape, member):
    """A member's name as the learner wrote it: a lambda's capture of a is a member
    gdb calls __a, of a type with no name."""
    if not shape.name and member.startswith("__"):
        return member[2:]
    return member


def global_name(symbol):
    """A global's name as the learner wrote it, without the anonymous namespace."""
    return symbol.name.replace("(anonymous namespace)::", "")
