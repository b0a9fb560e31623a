"""What the program is, as gdb reads it from its file before it runs: its path and
architecture, main's source file, whether it keeps its symbols and is built from
this project's library, and what compiled it."""

import re

import gdb


class GdbProgram:
    def __init__(self):
        self.symtab = None  # main's source file's symbol table, once main_source found it
        self.source_path = None
        self.fred_type = None  # once has_fred_type found it

    def path(self):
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
