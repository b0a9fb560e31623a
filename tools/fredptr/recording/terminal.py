"""The record as a table on the terminal: a row for each step, with the holders it
changed and what it printed, and its findings beneath it. A line an owner's end
printed stands beside that owner's change; a blank holder cell means that no
holder changed with that line."""

import os
import re
import textwrap

from .vocabulary import WORDS, changes, ending, finding, printed_items, statement

NAMED_FRED = re.compile(r"ID=(\d+)$")
STATEMENT_WIDTH = 40
HOLDERS_WIDTH = 30


def table(record):
    source = os.path.basename(record["source"]["path"])
    rows = [("#", "line", "statement", [("holders after it; blank: same", "printed")], [])]
    notes = {}
    for found in record["findings"]:
        notes.setdefault(found["step"], []).append(
            f"{found['kind']}: {finding(found, record['ended'])}"
        )
    before = {}
    for index, step in enumerate(record["steps"]):
        code = (
            statement(step)
            if step["function"] in ("main", None)
            else f"[{step['function']}] {statement(step)}"
        )
        line = "" if step["line"] is None else str(step["line"])
        rows.append((str(index + 1), line, code, paired(before, step), notes.get(index, [])))
        before = step["holders"]
    lines = [f"{source}: {len(record['steps'])} steps, {ending(record['ended'])}"]
    lines += [f"warning: {WORDS['warnings'][kind]}" for kind in record.get("warnings", [])]
    lines.append("")
    for row in rows:
        lines += format_row(row)
    findings = len(record["findings"])
    lines += [
        "",
        "no findings" if not findings else f"{findings} finding{'s' if findings > 1 else ''}",
    ]
    return "\n".join(lines) + "\n"


def paired(before, step):
    """A step's holder changes and printed lines as (change, line) pairs, in the
    order the lines were printed: a line an owner's end printed beside that
    owner's change, another line beside the change of a holder of the Fred it
    names, if any; the changes no line tells of come last."""
    after = step["holders"]
    unpaired = changes(before, after)
    items = printed_items(step)

    def take(matches):
        for index, (key, text) in enumerate(unpaired):
            if matches(key):
                del unpaired[index]
                return text
        return ""

    def freds_of(key):
        """The Freds a holder's change is about: the one it held, the one it holds."""
        return {(holder or {}).get("fred") for holder in (before.get(key), after.get(key))}

    pairs = []
    for text, output, owner in items:
        named = NAMED_FRED.search(text) if output and not owner else None
        if owner:
            change = take(lambda key: key == owner)
        elif named:
            change = take(lambda key: int(named[1]) in freds_of(key))
        else:
            change = ""
        pairs.append((change, text + (f" ({owner})" if owner else "")))
    return pairs + [(text, "") for _, text in unpaired]


def format_row(row):
    number, line, code, pairs, notes = row
    statement = textwrap.wrap(code, STATEMENT_WIDTH, break_long_words=False) or [""]
    held, printed = [], []
    for change, text in pairs:
        pieces = textwrap.wrap(change, HOLDERS_WIDTH, break_long_words=False) or [""]
        held += pieces
        printed += [text] + [""] * (len(pieces) - 1)
    height = max(len(statement), len(held), 1)
    out = []
    for index in range(height):
        cells = [
            number if index == 0 else "",
            line if index == 0 else "",
            cell(statement, index),
            cell(held, index),
            cell(printed, index),
        ]
        out.append(
            f"{cells[0]:>4}  {cells[1]:>4}  {cells[2]:<{STATEMENT_WIDTH}}  "
            f"{cells[3]:<{HOLDERS_WIDTH}}  {cells[4]}".rstrip()
        )
    for note in notes:
        out.append(f"{'':>4}  {'':>4}  ! {note}")
    return out


def cell(lines, index):
    return lines[index] if index < len(lines) else ""
