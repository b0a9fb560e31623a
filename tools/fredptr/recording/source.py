"""The recorded source file as the recorder reads it: each line's code apart from
its comments and literals, the statements the lines make up, what a statement
says (its code and its note, the comment beside it) and where a function ends.

A C++ lexer just good enough for that: comments (line and block, a block over
several lines), string and character literals (raw strings included, over
several lines), digit separators. It knows nothing of the preprocessor but that
a line starting with # is no statement.
"""

import re
from typing import NamedTuple

# A statement goes on past a line that ends in one of these.
CONTINUES = re.compile(r"([=,+\-*/%&|^<>!?:.]|->|\breturn|\bthrow)\s*$")
RAW_STRING = re.compile(r'(?:u8|[uUL])?R"([^()\\\s]{0,16})\(')
IDENTIFIER_CHARACTER = re.compile(r"\w")


class Line(NamedTuple):
    code: str  # the line without its comments, literals kept
    bare: str  # the same with every literal emptied: what brackets and operators are in
    comment: str  # the text of its // comment, or ""
    comment_column: int  # where that comment starts, or -1
    in_literal: bool  # whether a raw string is still open at its end


def lines(text):
    """Each line of a source text, lexed; line N of the file is lines(text)[N - 1]."""
    result = []
    state = {"block": False, "raw_end": None}
    for line in text.splitlines():
        result.append(_lex(line, state))
    return result


def _lex(line, state):
    code, bare, comment, column, i = [], [], "", -1, 0
    while i < len(line):
        if state["raw_end"] is not None:
            end = line.find(state["raw_end"], i)
            if end < 0:
                code.append(line[i:])
                break
            end += len(state["raw_end"])
            code.append(line[i:end])
            bare.append('""')
            state["raw_end"], i = None, end
            continue
        if state["block"]:
            end = line.find("*/", i)
            if end < 0:
                break
            state["block"], i = False, end + 2
            code.append(" ")
            bare.append(" ")
            continue
        if line.startswith("//", i):
            comment, column = line[i + 2 :].strip(), i
            break
        if line.startswith("/*", i):
            state["block"], i = True, i + 2
            continue
        raw = RAW_STRING.match(line, i)
        if raw and (i == 0 or not IDENTIFIER_CHARACTER.match(line[i - 1])):
            state["raw_end"] = ")" + raw.group(1) + '"'
            code.append(line[i : raw.end()])
            i = raw.end()
            continue
        c = line[i]
        if c == "'" and _in_number(line, i):
            code.append(c)
            bare.append(c)
            i += 1
            continue
        if c in "\"'":
            j = i + 1
            while j < len(line) and line[j] != c:
                j += 2 if line[j] == "\\" else 1
            code.append(line[i : j + 1])
            bare.append(c + c)
            i = j + 1
            continue
        code.append(c)
        bare.append(c)
        i += 1
    return Line(
        "".join(code).strip(),
        "".join(bare).strip(),
        comment,
        column,
        state["raw_end"] is not None,
    )


def _in_number(line, i):
    """Whether the quote at i is a digit separator, as in 1'000'000."""
    start = i
    while start > 0 and IDENTIFIER_CHARACTER.match(line[start - 1]):
        start -= 1
    return start < i and line[start].isdigit()


def statements(lexed):
    """For each line number, the first and last line of the statement it is part of:
    a statement goes on while its brackets or a raw string are open, or its line
    ends in an operator. A line with no code, or a preprocessor line, is its own."""
    extent = {}
    first, depth = None, 0
    for number, line in enumerate(lexed, 1):
        code = line.bare
        if first is None:
            if (not code or code.startswith("#")) and not line.in_literal:
                extent[number] = (number, number)
                continue
            first = number
        depth += sum(code.count(c) for c in "([") - sum(code.count(c) for c in ")]")
        if depth <= 0 and not line.in_literal and not CONTINUES.search(code):
            for inside in range(first, number + 1):
                extent[inside] = (first, number)
            first, depth = None, 0
    if first is not None:
        for inside in range(first, len(lexed) + 1):
            extent[inside] = (first, len(lexed))
    return extent


def statement(lexed, first, last):
    """What the statement on lines first to last says: its code, and its note. The
    note is the comments beside its lines, and the comment lines after it that
    carry the last one on, written at the same column."""
    parts = lexed[first - 1 : last]
    code = " ".join(part.code for part in parts if part.code)
    notes = [part.comment for part in parts if part.comment]
    column = parts[-1].comment_column if parts else -1
    following = last
    while column >= 0 and following < len(lexed):
        line = lexed[following]
        if line.code or line.comment_column != column or not line.comment:
            break
        notes.append(line.comment)
        following += 1
    return code, " ".join(notes)


def closing_brace(lexed, first):
    """The line of the brace that closes the function declared at line first."""
    depth, opened = 0, False
    for number in range(first, len(lexed) + 1):
        for character in lexed[number - 1].bare:
            if character == "{":
                depth, opened = depth + 1, True
            elif character == "}":
                depth -= 1
                if opened and depth == 0:
                    return number
    return None


class File:
    """The recorded file, read once: its text, its lines as written and lexed, and
    for each line the first and last line of its statement."""

    def __init__(self, path):
        self.path = path
        with open(path, encoding="utf-8", errors="replace") as text:
            self.text = text.read()
        self.plain = self.text.splitlines()
        self.lexed = lines(self.text)
        self.extent = statements(self.lexed)

    def line(self, number):
        """Line number's text as written, or "" past the file's end."""
        return self.plain[number - 1] if 0 < number <= len(self.plain) else ""
