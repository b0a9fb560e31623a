"""C++ source as the compiler reads it: its tokens, each with its line and spelt
one way (`compl` is `~`, `<%` is `{`), never inside a comment or a literal; and
g++'s preprocessed output (g++ -E -dD) read back into the parts that each file
gave it, with their lines, so that what the preprocessor made of a file is
placed in that file."""

import dataclasses
import functools
import os
import re
from pathlib import Path

# Alternative tokens and digraphs, and the tokens they spell.
ALTERNATIVES = {
    "and": "&&",
    "and_eq": "&=",
    "bitand": "&",
    "bitor": "|",
    "compl": "~",
    "not": "!",
    "not_eq": "!=",
    "or": "||",
    "or_eq": "|=",
    "xor": "^",
    "xor_eq": "^=",
    "<%": "{",
    "%>": "}",
    "<:": "[",
    ":>": "]",
    "%:": "#",
    "%:%:": "##",
}

KEYWORDS = (
    frozenset(
        """alignas alignof asm auto bool break case catch char char8_t char16_t char32_t class
    concept const consteval constexpr constinit const_cast continue co_await co_return
    co_yield decltype default delete do double dynamic_cast else enum explicit export
    extern false float for friend goto if inline int long mutable namespace new noexcept
    nullptr operator private protected public register reinterpret_cast requires return
    short signed sizeof static static_assert static_cast struct switch template this
    thread_local throw true try typedef typeid typename union unsigned using virtual void
    volatile wchar_t while""".split()
    )
    | {name for name in ALTERNATIVES if name.isalpha()}
)

PUNCTUATORS = sorted(
    """%:%: ... <=> <<= >>= ->* :: .* ++ -- << >> <= >= == != && || += -= *= /= %= &= |=
    ^= -> ## <: :> <% %> %: { } [ ] # ( ) < > % : ; . ? * + - / ^ & | ~ ! = ,""".split(),
    key=len,
    reverse=True,
)
PREFIX = r"(?:u8|u|U|L)?"
LEXER = re.compile(
    r"(?P<newline>\n)|[ \t\f\v\r]+"
    r"|(?P<comment>//[^\n]*|/\*.*?(?:\*/|\Z))"
    rf'|(?P<string>{PREFIX}R"(?P<delimiter>[^()\\\s"]{{0,16}})\(.*?\)(?P=delimiter)"'
    rf'|{PREFIX}"(?:[^"\\\n]|\\.)*"?)'
    rf"|(?P<char>{PREFIX}'(?:[^'\\\n]|\\.)*'?)"
    r"|(?P<number>\.?\d(?:[eEpP][+-]|'\w|[\w.])*)"
    r"|(?P<identifier>(?:[^\W\d]|\$)(?:\w|\$)*)"
    # "<::" is "<" and "::" unless a ":" or ">" follows: std::vector<::Fred>.
    r"|(?P<punctuator><(?=::[^:>])|" + "|".join(map(re.escape, PUNCTUATORS)) + r")"
    r"|(?P<other>.)",
    re.S,
)


@dataclasses.dataclass(frozen=True)
class Token:
    kind: str  # "identifier", "number", "string", "char", "punctuator" or "other"
    text: str  # as the compiler reads it: an alternative token as the one it spells
    line: int  # 1-based, in the file it is in
    first: bool = False  # the first on its line: a "#" there begins a directive

    @property
    def matched(self):
        """How a rule on the source sees it: the contents of a literal never match."""
        return {"string": '""', "char": "''"}.get(self.kind, self.text)


def spliced(text):
    """The text with each backslash-newline taken out, as the compiler's second
    phase does, and for each line of the result the lines of text it was."""
    joined, lines = [], []
    line = 1
    for physical in re.split(r"(?<=\n)", text):
        if joined and joined[-1].endswith("\\\n"):
            joined[-1] = joined[-1][:-2] + physical
        else:
            joined.append(physical)
            lines.append(line)
        line += 1
    return "".join(joined), lines


def tokens(text, first_line=1):
    """The tokens of text, whose first line is first_line, as the compiler reads
    them: comments and whitespace left out (a comment over lines is one space),
    a backslash-newline joining two lines."""
    starts = None
    if "\\\n" in text:
        text, starts = spliced(text)
    found = []
    line, counted, first = 0, 0, True  # lines of the text before `counted`
    for match in LEXER.finditer(text):
        kind = match.lastgroup
        if kind is None or kind == "comment":
            continue
        if kind == "newline":
            first = True
            continue
        at = match.start()
        line += text.count("\n", counted, at)
        counted = at
        value = match.group()
        spelt = ALTERNATIVES.get(value, value)
        if kind == "identifier" and spelt != value:
            kind = "punctuator"
        number = starts[line] if starts else line + 1
        found.append(Token(kind, spelt, first_line - 1 + number, first))
        first = False
    return found


def directives(text):
    """Each directive of a file as written, (its name, its line): "define",
    "line", or the number of a GNU line marker; in every branch of a
    conditional alike."""
    found = []
    listed = tokens(text)
    for index, token in enumerate(listed):
        if token.first and token.text == "#" and index + 1 < len(listed):
            name = listed[index + 1]
            if name.line == token.line and not name.first:
                found.append((name.text, token.line))
    return found


@dataclasses.dataclass(frozen=True)
class Part:
    """What one file gave the preprocessed output between two line markers: its
    text, beginning at line, of file (as the marker names it); flags, the
    marker's: 1 where the file is entered, 2 where it is gone back to."""

    file: str
    line: int
    text: str
    flags: tuple[int, ...] = ()


MARKER = re.compile(r'^# (\d+) "((?:[^"\\]|\\.)*)"((?: \d)*)\n', re.M)


def unescaped(name):
    """A file's name as a line marker quotes it: \\\\, \\" and octal escapes."""

    def one(found):
        escaped = found[1]
        return chr(int(escaped, 8)) if escaped[0] in "01234567" else escaped

    return re.sub(r"\\([0-7]{1,3}|.)", one, name)


def parts(output):
    """The parts of g++'s preprocessed output, in order; "<built-in>" and
    "<command-line>" are the compiler's own."""
    found = []
    file, line, flags, at = "", 1, (), 0
    for marker in MARKER.finditer(output):
        found.append(Part(file, line, output[at : marker.start()], flags))
        file, line, at = unescaped(marker[2]), int(marker[1]), marker.end()
        flags = tuple(int(flag) for flag in marker[3].split())
    found.append(Part(file, line, output[at:], flags))
    return [part for part in found if part.text or part.flags]


def resolved(file, folder=None):
    """The path of a file a marker names, which is relative to the folder the
    compiler ran in; None for the compiler's own."""
    if file.startswith("<") and file.endswith(">"):
        return None
    return resolved_in(file, folder or os.getcwd())


@functools.lru_cache(maxsize=4096)
def resolved_in(file, folder):
    # Once for each file: a unit's output names its files at every line marker.
    return Path(os.path.normpath(Path(folder) / file))


# What a whole translation unit's text is read for at once: its identifiers, its
# literals only to be passed over.
WORDS = re.compile(
    r"\.?\d(?:[eEpP][+-]|'\w|[\w.])*"
    rf'|{PREFIX}R"(?P<delimiter>[^()\\\s"]{{0,16}})\(.*?\)(?P=delimiter)"'
    rf'|{PREFIX}"(?:[^"\\\n]|\\.)*"'
    rf"|{PREFIX}'(?:[^'\\\n]|\\.)*'"
    r"|(?P<identifier>(?:[^\W\d]|\$)(?:\w|\$)*)",
    re.S,
)
SCOPES = re.compile(r'\{|\}|\bnamespace\b(?P<name>[^{};=]*)\{|\bextern\s*""\s*\{')


def identifiers(text):
    """Every identifier of text but those inside its literals: for the great text
    of a whole translation unit, which tokens() would take seconds over."""
    return {found["identifier"] for found in WORDS.finditer(text) if found["identifier"]}


FUNCTION_MACRO = re.compile(r"^#define ((?:[^\W\d]|\$)(?:\w|\$)*)\(([^)]*)\)(.*)$", re.M)


def used_identifiers(text):
    """The identifiers of preprocessed text, but that the parameters of a
    function-like macro count in its definition as nothing: a macro of the same
    name made later would not change it."""
    found = identifiers(FUNCTION_MACRO.sub("", text))
    for macro in FUNCTION_MACRO.finditer(text):
        found.add(macro[1])
        found |= identifiers(macro[3]) - identifiers(macro[2])
    return found


def namespaces(text):
    """The namespaces that preprocessed text opens at its top, in no namespace (a
    linkage block, extern "C" { }, is none), each by its first name; its
    directives left out."""
    code = re.sub(r"^#.*$", "", text, flags=re.M)
    code = WORDS.sub(lambda found: found["identifier"] or '""', code)
    found, opened = set(), []
    for scope in SCOPES.finditer(code):
        if scope[0] == "}":
            if opened:
                opened.pop()
            continue
        if scope["name"] is not None:
            if "namespace" not in opened:
                name = re.sub(r"\[\[.*?\]\]|__attribute__\s*\(\(.*?\)\)", " ", scope["name"])
                first = re.match(r"\s*([^\W\d]\w*)", name)
                if first and first[1] != "inline":
                    found.add(first[1])
            opened.append("namespace")
        else:
            opened.append("linkage" if scope[0] != "{" else "block")
    return found
