"""gdb pretty-printers for Fred and FredPtr.

Load them with the program:  gdb -x tools/gdb/fredptr_printers.py build/debug/src/fredptr-demo

    (gdb) print p            $1 = FredPtr holding Fred ID=3
    (gdb) print q            $2 = FredPtr (empty)
    (gdb) print *p.m_ptr     $3 = Fred ID=3

An owner is shown by the identifier of what it holds: after `p = r` the new
copy may well sit at the address the old object had, so an address does not
tell two Freds apart, and an identifier does.

A printer reads memory and cannot know its history. Memory whose identifier the
counter never handed out, or that cannot be read, is said to be no Fred, with its
address. But an owner not constructed yet, or one left pointing at a destroyed
Fred, can read as anything, a plausible Fred included: the recorder
(tools/ownership.py), which watches every life, can tell; a printer cannot.
"""

import gdb
import gdb.printing


def handed_out():
    """How many identifiers Fred's counter has handed out, or None if gdb cannot say."""
    try:
        return int(gdb.parse_and_eval("Fred::s_nextId"))
    except gdb.error:
        return None


def fred_text(fred):
    """A Fred by its identifier, unless the memory cannot be one: an identifier the
    counter never handed out, or memory that cannot be read."""
    address = int(fred.address)
    try:
        fred_id = int(fred["m_id"])
    except gdb.MemoryError:
        return f"no Fred at {address:#x}: the memory cannot be read"
    issued = handed_out()
    if (
        address % fred.type.alignof != 0
        or fred_id < 0
        or (issued is not None and fred_id >= issued)
    ):
        return f"no Fred at {address:#x}: it reads ID={fred_id}, which was never handed out"
    return f"Fred ID={fred_id}"


class FredPrinter:
    def __init__(self, value):
        self.value = value

    def to_string(self):
        return fred_text(self.value)


class FredPtrPrinter:
    def __init__(self, value):
        self.value = value

    def to_string(self):
        pointer = self.value["m_ptr"]
        if int(pointer) == 0:
            return "FredPtr (empty)"
        text = fred_text(pointer.dereference())
        return (
            "FredPtr holding " if text.startswith("Fred ID=") else "FredPtr pointing at "
        ) + text


def build_printers():
    printers = gdb.printing.RegexpCollectionPrettyPrinter("fredptr")
    printers.add_printer("Fred", "^Fred$", FredPrinter)
    printers.add_printer("FredPtr", "^FredPtr$", FredPtrPrinter)
    return printers


gdb.printing.register_pretty_printer(None, build_printers(), replace=True)
