"""Where the recorder stops the program, and what it watches without stopping it:
every line of the recorded file's own functions, the calls that make, destroy
and use Freds and their owners, and operator delete, which keeps a destroyed
Fred's memory from reuse."""

import re

from .source import closing_brace

# Each function watched, and what it is to the lives of Freds and their owners.
UNIQUE_PTR = "std::unique_ptr<Fred, std::default_delete<Fred> >"
WATCHED = (
    ("Fred::Fred", "fred made"),
    ("Fred::~Fred", "fred destroyed"),
    ("Fred::service", "fred serviced"),
    ("FredPtr::FredPtr", "FredPtr made"),
    ("FredPtr::~FredPtr", "owner destroyed"),
    (f"{UNIQUE_PTR}::unique_ptr", "unique_ptr made"),
    (f"{UNIQUE_PTR}::~unique_ptr", "owner destroyed"),
)


def generated(source, name, line):
    """Whether a function is the compiler's rather than the program's: static
    initialisation, a special member a struct did not write, which sits on
    the struct's own line, or a destructor nobody wrote (a lambda's)."""
    if name.startswith(("_GLOBAL__", "__static_initialization")):
        return True
    text = source.line(line)
    return re.match(r"\s*(struct|class|union)\b", text) is not None or (
        ("::~" in name or name.startswith("~")) and "~" not in text
    )


def braces_inside_statements(entries, last_lines, extent):
    """The pcs of a function's closing-brace line that are in the middle of another
    statement's code: g++ gives that line to part of a statement such as
    `new Node{1, FredPtr(new Fred)}` (where a member's cleanup is set up), and
    a stop there is no end of the function. Such a pc lies, in the order of the
    code, between two of the same statement's. entries: (function entry, pc,
    line); last_lines: function entry -> its closing brace's line."""
    inside = set()
    by_function = {}
    for start, pc, line in sorted(entries):
        by_function.setdefault(start, []).append((pc, line))
    for start, code in by_function.items():
        brace = last_lines.get(start)
        others = [index for index, (_, line) in enumerate(code) if line != brace]
        for before, after in zip(others, others[1:]):
            if after > before + 1 and extent.get(code[before][1]) == extent.get(code[after][1]):
                inside.update(pc for pc, _ in code[before + 1 : after])
    return inside


def stop_at_lines(stops, source):
    """Stops at every line-table entry of the file's own functions (source: a
    source.File); returns those pcs, and for each function's entry the line of
    its closing brace."""
    last_lines = {}
    entries = []  # (function entry, pc, line)
    for pc, line, start, name, function_line in stops.line_entries():
        if generated(source, name, function_line):
            continue
        entries.append((start, pc, line))
        if start not in last_lines:
            last_lines[start] = closing_brace(source.lexed, function_line)
    inside = braces_inside_statements(entries, last_lines, source.extent)
    line_pcs = {pc for _, pc, _ in entries if pc not in inside}
    for pc in sorted(line_pcs):
        stops.stop_at(pc)
    return line_pcs, last_lines


def watch_lives(stops, lives):
    """Has lives told of every watched call, with the call."""
    handlers = {
        "fred made": lives.fred_made,
        "fred destroyed": lives.fred_destroyed,
        "fred serviced": lives.fred_serviced,
        "FredPtr made": lambda call: lives.owner_made(call, "FredPtr"),
        "unique_ptr made": lambda call: lives.owner_made(call, "unique_ptr"),
        "owner destroyed": lives.owner_destroyed,
    }
    for function, what in WATCHED:
        stops.watch(function, handlers[what])


def keep_freed(stops, lives):
    """A destroyed Fred's memory is not freed while recording, as
    AddressSanitizer does: no new Fred takes its address, so that a pointer
    at it dangles whatever it was copied from. Only addresses change. A second
    delete of that memory frees it twice, as the program outside would."""
    kept = set()

    def verdict(pointer):
        if pointer not in lives.dead or pointer in lives.live:
            return None
        if pointer in kept:
            return "free twice"
        kept.add(pointer)
        return "keep"

    stops.keep_freed(verdict)
