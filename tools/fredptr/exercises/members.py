"""FredPtr's members as an exercise's words name them ("the copy constructor"), and
where a learner's files declare or define each: the place a verdict names where
a unit test of the owner fails, which says no line of the learner's own."""

import re

from .verdicts import Place

_OWNER = r"(?:\bFredPtr\s*::\s*)?"  # qualified in FredPtr.cpp, bare in the class
_COPIED = r"(?:const\s+FredPtr|FredPtr\s+const)\s*&(?!&)"
MEMBERS = {
    "copy constructor": rf"{_OWNER}\bFredPtr\s*\(\s*{_COPIED}",
    "move constructor": rf"{_OWNER}\bFredPtr\s*\(\s*FredPtr\s*&&",
    "copy assignment": rf"{_OWNER}\boperator\s*=\s*\(",
    "destructor": rf"{_OWNER}~\s*FredPtr\s*\(",
    "reset": rf"{_OWNER}\breset\s*\(",
}
CLASS = r"\bclass\s+FredPtr\b(?!\s*;)"  # defined, not only declared


def named(words):
    """The members that words name, in the order they name them: "the copy
    assignment, ... and a move constructor" names two."""
    found = [(words.find(member), member) for member in MEMBERS if member in words]
    return [member for _, member in sorted(found)]


# The words of a test's name that tell which member it exercises: a growing
# vector moves its owners, and a target is what an assignment changes.
EXERCISED_BY = {
    "move constructor": ("Move", "Moves", "Moved", "Moving", "Growing"),
    "copy assignment": ("Assign", "Assigns", "Assigned", "Assignment", "Target"),
    "copy constructor": ("Copy", "Copies", "Copied", "Copying"),
    "destructor": ("Destroy", "Destroys", "Destroyed", "Destructor"),
    "reset": ("Reset", "Resets"),
}


def exercised(named, test):
    """The members among named, the one a test exercises first: the first that its
    name speaks of ("AMoveTakesTheFredItself", the move constructor), else its
    suite's, then the others in order; named as it is where neither speaks of one."""
    suite, _, name = (test or "").partition(".")
    words = re.findall(r"[A-Z][a-z]*", name) + re.findall(r"[A-Z][a-z]*", suite)
    spoken = [member for word in words for member in named if word in EXERCISED_BY.get(member, ())]
    first = spoken[:1]
    return first + [member for member in named if member not in first]


def without_comments(text):
    """text with its comments and literals blanked, each line where it was."""
    blank = lambda found: re.sub(r"[^\n]", " ", found[0])  # noqa: E731
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"', blank, text, flags=re.S)


def class_line(text):
    """The line where text defines the class FredPtr, or None."""
    found = re.search(CLASS, without_comments(text))
    return text.count("\n", 0, found.start()) + 1 if found else None


def line_of(member, text, runnable=False):
    """The line (1-based) where text first declares or defines the member, or None;
    if runnable, a declaration of it deleted (= delete) is none."""
    code = without_comments(text)
    for found in re.finditer(MEMBERS[member], code):
        if runnable and re.match(r"[^;{]*=\s*delete\b", code[found.end() :]):
            continue
        return text.count("\n", 0, found.start()) + 1
    return None


def place_of(members, copy, files, runnable=False):
    """(the first of members that one of files, in copy and in order, has, its
    Place there), or (None, None); if runnable, one deleted is not had."""
    for file in files:
        try:
            text = (copy / file).read_text(encoding="utf-8", errors="replace")
        except OSError:
            continue
        for member in members:
            line = line_of(member, text, runnable)
            if line is not None:
                return member, Place(file, line)
    return None, None
