"""gdb pretty-printers for Fred and FredPtr.

Load them with the program:  gdb -x tools/gdb/fredptr_printers.py build/debug/src/fredptr-demo

    (gdb) print p            $1 = FredPtr holding Fred ID=3
    (gdb) print q            $2 = FredPtr (empty)
    (gdb) print *p.m_ptr     $3 = Fred ID=3

An owner is shown by the identifier of what it holds: after `p = r` the new
copy may well sit at the address the old object had, so an address does not
tell two Freds apart, and an identifier does.
"""

import gdb
import gdb.printing


class FredPrinter:
    def __init__(self, value):
        self.value = value

    def to_string(self):
        return f"Fred ID={int(self.value['m_id'])}"


class FredPtrPrinter:
    def __init__(self, value):
        self.value = value

    def to_string(self):
        pointer = self.value["m_ptr"]
        if int(pointer) == 0:
            return "FredPtr (empty)"
        return "FredPtr holding " + FredPrinter(pointer.dereference()).to_string()


def build_printers():
    printers = gdb.printing.RegexpCollectionPrettyPrinter("fredptr")
    printers.add_printer("Fred", "^Fred$", FredPrinter)
    printers.add_printer("FredPtr", "^FredPtr$", FredPtrPrinter)
    return printers


gdb.printing.register_pretty_printer(None, build_printers(), replace=True)
