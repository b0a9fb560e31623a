"""Steps through the demo's scenario under gdb and records who owns what.

Run by tools/ownership.py, not by hand:

    gdb -batch -nx -x tools/gdb/fredptr_printers.py -x tools/gdb/record_scenario.py \
        --args build/debug/src/fredptr-demo

with FREDPTR_RECORD_JSON naming the file the record goes to. The program must
be built without optimisation and with debug information (the debug preset).

The scenario is main's inner block: from the statement that makes the first
owner to the block's closing brace. Each statement is run with `next`, and after
it the record holds the line, what each owner holds (read through the
pretty-printers), where the released pointer points, and the lines the statement
printed, read from the file that standard output goes to. Every line the program
writes is flushed, so the file is complete after each step. At the closing
brace each owner's destructor is stopped in, so that its lines are told apart.
"""

import json
import os
import re
import tempfile

import gdb

OWNERS = ("p", "q", "r", "s")
RELEASED = "released"
OWNER_DECLARATION = re.compile(r"^\s*FredPtr\s+(\w+)\s*\(")
HOLDING = re.compile(r"^FredPtr holding Fred ID=(-?\d+)$")
FRED = re.compile(r"^Fred ID=(-?\d+)$")
DESTROYED = re.compile(r"^Fred::dtor ID=(-?\d+)$")


def scenario_lines(source):
    """The first and the last line numbers of the scenario in main.cpp."""
    first = next(number for number, text in enumerate(source, 1) if OWNER_DECLARATION.match(text))
    last = next(number for number, text in enumerate(source, 1)
                if number > first and text.strip().startswith("}"))
    return first, last


def current_line():
    frame = gdb.selected_frame()
    return frame.name(), frame.find_sal().line


class Output:
    """What the program has written to standard output, read a step at a time."""

    def __init__(self, path):
        self.path = path
        self.taken = 0

    def new_lines(self):
        with open(self.path, "rb") as written:
            written.seek(self.taken)
            text = written.read()
        self.taken += len(text)
        return text.decode().splitlines()


class Recorder:
    def __init__(self):
        self.made = []  # the owners made so far, in order
        self.destroyed = set()  # identifiers of Freds whose destructor has run
        self.released_declared = False
        self.released_id = None  # the Fred that released was set to point at

    def note_printed(self, lines):
        for line in lines:
            match = DESTROYED.match(line)
            if match:
                self.destroyed.add(int(match.group(1)))

    def owner_state(self, name, scope_left):
        if name not in self.made:
            return {"state": "not made yet"}
        if scope_left:
            return {"state": "gone"}
        shown = str(gdb.parse_and_eval(name))
        match = HOLDING.match(shown)
        if match is None:
            return {"state": "empty"}
        fred = int(match.group(1))
        # An owner that still points at a destroyed Fred shows freed memory: say so
        # rather than what that memory now holds.
        if fred in self.destroyed:
            return {"state": "dangling"}
        return {"state": "holds", "id": fred}

    def released_state(self, scope_left):
        if not self.released_declared:
            return {"state": "not set yet"}
        if scope_left:
            return {"state": "gone"}
        pointer = gdb.parse_and_eval(RELEASED)
        if int(pointer) == 0:
            return {"state": "null"}
        if self.released_id is None:
            self.released_id = int(FRED.match(str(pointer.dereference())).group(1))
        # Once its Fred is destroyed the pointer still holds the address, and the
        # memory there is no longer a Fred: it is never read again.
        if self.released_id in self.destroyed:
            return {"state": "dangling"}
        return {"state": "holds", "id": self.released_id}

    def state(self, scope_left=False):
        owners = {name: self.owner_state(name, scope_left) for name in OWNERS}
        return owners, self.released_state(scope_left)


def split_comment(text):
    code, _, comment = text.partition("//")
    return code.strip(), comment.strip()


def record(scratch):
    """The steps of the scenario, run with its standard input and output in scratch."""
    main = gdb.lookup_global_symbol("main").symtab.fullname()
    with open(main, encoding="utf-8") as source_file:
        source = source_file.read().splitlines()
    first, last = scenario_lines(source)

    gdb.execute(f"tbreak {main}:{first}", to_string=True)
    stdin, stdout = os.path.join(scratch, "stdin"), os.path.join(scratch, "stdout")
    with open(stdin, "w", encoding="utf-8") as line:
        line.write("\n")
    gdb.execute(f"run <{stdin} >{stdout}", to_string=True)

    output = Output(stdout)
    recorder = Recorder()
    steps = []
    while True:
        function, line = current_line()
        if function != "main" or not first <= line <= last:
            raise gdb.GdbError(f"stepped out of the scenario, to {function} line {line}")
        code, note = split_comment(source[line - 1])
        step = {"line": line, "code": code, "note": note}
        if line == last:
            step["deaths"] = closing_brace(recorder, output)
            printed = [text for death in step["deaths"] for text in death["printed"]]
        else:
            gdb.execute("next", to_string=True)
            printed = output.new_lines()
            declared = OWNER_DECLARATION.match(source[line - 1])
            if declared:
                recorder.made.append(declared.group(1))
            if re.search(rf"\b{RELEASED}\s*=", code):
                recorder.released_declared = True
        recorder.note_printed(printed)
        step["printed"] = printed
        step["owners"], step["released"] = recorder.state(scope_left=line == last)
        steps.append(step)
        if line == last:
            break
    gdb.execute("kill", to_string=True)
    return steps


def closing_brace(recorder, output):
    """Runs the closing brace's destructors one at a time: which owner dies, and what it
    prints."""
    addresses = {int(gdb.parse_and_eval(f"&{name}")): name for name in recorder.made}
    breakpoint = gdb.Breakpoint("FredPtr::~FredPtr", internal=True)
    deaths = []
    try:
        while True:
            gdb.execute("next", to_string=True)
            function, _ = current_line()
            if function is None or not function.startswith("FredPtr::~FredPtr"):
                break
            owner = addresses[int(gdb.parse_and_eval("this"))]
            gdb.execute("finish", to_string=True)
            deaths.append({"owner": owner, "printed": output.new_lines()})
    finally:
        breakpoint.delete()
    return deaths


def main():
    gdb.execute("set pagination off")
    gdb.execute("set confirm off")
    gdb.execute("set print pretty off")
    with tempfile.TemporaryDirectory() as scratch:
        steps = record(scratch)
    with open(os.environ["FREDPTR_RECORD_JSON"], "w", encoding="utf-8") as out:
        json.dump({"steps": steps}, out, indent=1)
        out.write("\n")


main()
