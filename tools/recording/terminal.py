"""The record as a table on the terminal: a row for each step, with the holders it
changed and what it printed, and its findings beneath it."""

import os
import textwrap

from .vocabulary import changes, ending, finding, printed_items, statement

STATEMENT_WIDTH = 40
HOLDERS_WIDTH = 30


def table(record):
    source = os.path.basename(record["source"]["path"])
    rows = [("#", "line", "statement", ["holders after it"], ["printed"], [])]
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
        held = [f"{key}: {text}" for key, text in changes(before, step["holders"])]
        printed = [
            text + (f" ({owner})" if owner else "") for text, _, owner in printed_items(step)
        ]
        line = "" if step["line"] is None else str(step["line"])
        rows.append((str(index + 1), line, code, held, printed, notes.get(index, [])))
        before = step["holders"]
    lines = [f"{source}: {len(record['steps'])} steps, {ending(record['ended'])}", ""]
    for row in rows:
        lines += format_row(row)
    findings = len(record["findings"])
    lines += [
        "",
        "no findings" if not findings else f"{findings} finding{'s' if findings > 1 else ''}",
    ]
    return "\n".join(lines) + "\n"


def format_row(row):
    number, line, code, held, printed, notes = row
    statement = textwrap.wrap(code, STATEMENT_WIDTH, break_long_words=False) or [""]
    held = [
        piece
        for text in held
        for piece in textwrap.wrap(text, HOLDERS_WIDTH, break_long_words=False)
    ]
    height = max(len(statement), len(held), len(printed), 1)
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
