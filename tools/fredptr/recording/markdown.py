"""The Markdown views of the record: the scenario's listing with what each statement
prints beside it, the step table, the out-of-memory table, and the step numbers
and lines that the prose cites."""

import re

from .generated import marker, replace_between_markers
from .record import allocation_failures, changed, holder_keys
from .vocabulary import WORDS, printed_items, state, statement

SCENARIO = "scenario"
TABLE = "ownership"
OUT_OF_MEMORY = "out of memory"
# "step 7 (`p = r`)": the number is the record's, found by the statement cited;
# so is the line in "`p = r;` (`break main.cpp:26`".
STEP_REFERENCE = re.compile(r"\b([Ss]tep )(\d+)( \(`([^`]+)`\))")
BREAK_REFERENCE = re.compile(r"(`([^`]+)` \(`break )([\w.]+):(\d+)`")


def source_listing(record):
    steps = record["steps"]
    width = max((len(statement(step)) for step in steps), default=0) + 2
    rows = []
    for step in steps:
        code = statement(step)
        for text, _, owner in printed_items(step):
            comment = f"// {text:<20} ({owner} dies)" if owner else f"// {text}"
            rows.append(f"{code:<{width}}{comment}")
            code = ""
        if code:
            rows.append(code)
    return "```cpp\n" + "\n".join(rows) + "\n```\n"


def printed_cell(step):
    return "<br>".join(
        (f"`{text}`" if output else text) + (f" ({owner})" if owner else "")
        for text, output, owner in printed_items(step)
    )


def step_table(record):
    keys = holder_keys(record)
    header = ["#", "Statement", *(f"`{key}`" for key in keys), "Printed", "What it shows"]
    rows = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    before, existed = {}, set()
    for number, step in enumerate(record["steps"], 1):
        cells = []
        for key in keys:
            holder = step["holders"].get(key)
            text = state(holder) if holder else WORDS["gone" if key in existed else "not yet"]
            marked = changed(before.get(key), holder) and (holder or key in before)
            cells.append(f"**{text}**" if marked else text)
        existed.update(step["holders"])
        before = step["holders"]
        code = statement(step).replace("|", "\\|")
        note = step["note"].replace("|", "\\|")
        rows.append(
            "| " + " | ".join([str(number), f"`{code}`", *cells, printed_cell(step), note]) + " |"
        )
    return "\n".join(rows) + "\n"


def cited_step(record, code):
    """The number of the first step whose statement is code, and that step."""
    for number, step in enumerate(record["steps"], 1):
        if step["code"] in (code, code + ";"):
            return number, step
    raise LookupError(f"the README cites a step `{code}` that the recording does not have")


def rewrite(text, record):
    """The Markdown with each view of the record it has markers for written anew, and
    the step numbers and lines it cites taken from the record."""
    for name, view in (
        (SCENARIO, source_listing),
        (TABLE, step_table),
        (OUT_OF_MEMORY, out_of_memory_table),
    ):
        if marker(name) in text:
            text = replace_between_markers(text, name, view(record))
    text = STEP_REFERENCE.sub(
        lambda match: f"{match[1]}{cited_step(record, match[4])[0]}{match[3]}", text
    )
    return BREAK_REFERENCE.sub(
        lambda match: f"{match[1]}{match[3]}:{cited_step(record, match[2])[1]['line']}`", text
    )


def rewrite_terminal(text, name, table):
    """Puts a recording's terminal table into the Markdown between its markers."""
    return replace_between_markers(text, f"terminal {name}", "```text\n" + table + "```\n")


def lines_text(count):
    return {0: "nothing", 1: "line 1", 2: "lines 1 and 2"}.get(count, f"lines 1 to {count}")


def out_of_memory_table(record):
    """For each Fred the program makes, what its allocation failing would leave."""
    rows = [
        "| Failing allocation | Statement | Printed before the failure "
        "| Then, as the owners unwind |",
        "|---|---|---|---|",
    ]
    for number, failure in enumerate(allocation_failures(record), 1):
        unwound = [f"`Fred::dtor ID={fred}` (`{key}`)" for key, fred in failure["unwound"]]
        emptied = [f"`{key}` is left empty" for key in failure["emptied"]]
        code = statement(record["steps"][failure["step"]]).replace("|", "\\|")
        rows.append(
            f"| {number} | `{code}` | {lines_text(failure['printed_before'])} | "
            + ("; ".join(filter(None, [", ".join(unwound), *emptied])) or "nothing")
            + " |"
        )
    return "\n".join(rows) + "\n"
