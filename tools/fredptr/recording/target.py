"""What the recorder's modules see of a program, in plain terms: the calls its
watchers catch, its frames and their variables, and its types. The gdb_*.py modules
make them from gdb; the tests make them by hand."""

from typing import NamedTuple


class Symbol(NamedTuple):
    name: str
    line: int
    is_argument: bool
    type: object
    handle: object  # what the target reads the variable by
    is_static: bool = False  # a function's static: one for every call, alive to the end


class Scope(NamedTuple):
    key: tuple  # the same for the same block of code, whichever call it is in
    symbols: list  # [Symbol], the same for the same key
    read: object  # (handle) -> the variable's value in this call


class Frame(NamedTuple):
    name: str
    line: int
    scopes: list  # [Scope], the innermost first, up to the function's own


class Call(NamedTuple):
    """A call of a watched function, at its first instruction."""

    function: str
    this: int
    second: int
    caller_in_program: bool  # called from the program's own files, not the standard library


class Shape(NamedTuple):
    """A type as the holders see it."""

    kind: str  # "pointer", "reference", "array", "struct" or "other"
    name: str  # the unqualified name, without typedefs; "" for none
    target: object  # what a pointer, reference or array holds
    range: tuple  # an array's (low, high)
    fields: list  # a struct's [(name, type)], data members only
