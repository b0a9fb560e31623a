"""The rules a learner's files keep, judged on g++'s preprocessed output of every
translation unit that they take part in, made beside the compile (g++ -E -dD,
with the compile's own flags and folders):

- a macro of theirs has a name that nothing else those units read uses: not the
  tests, GoogleTest, the standard headers, the exercise's program, the project's
  other headers nor the compiler (names worked out once from the same units with
  the learner's files left out, and kept by their contents); and #undef takes
  away only a macro of their own;
- they add nothing to the namespaces of the others (std, testing, ...), and
  specialise or define nothing declared there: a trait of std's specialised for
  FredPtr tells the tests what FredPtr is not; nor do they name what the link
  sees (asm, #pragma redefine_extname), where a function of theirs could take
  the place of one of GoogleTest's;
- they move no line (#line, or a line marker of GNU's), which would hide where
  their code is, and the build reads no file of the learner's folder but the
  exercise's own, nor one from outside the project's and the compiler's folders;
- what an exercise asks its source to keep (must_contain: code, matched token by
  token) or to be without (must_not_contain: regular expressions over the
  tokens, written one space apart) is matched on the preprocessed tokens of the
  learner's file: never in a comment or a literal, and a macro that spells a
  forbidden thing spells it where it is used.

Each refusal is a Failure of the "source" check, at the learner's file and line."""

import bisect
import concurrent.futures
import contextlib
import dataclasses
import fcntl
import functools
import hashlib
import json
import os
import re
import shutil
import tempfile
import time
from pathlib import Path

from . import building, sources, tokens
from .manifest import ROOT
from .verdicts import CannotCheck, Failure, Place, Result

CHECK = "source"

# Who uses a name, the first that does in this order.
TESTS = "the tests"
GOOGLETEST = "GoogleTest"
PROGRAM = "the exercise's program"
PROJECT = "the project's other headers"
STANDARD = "the standard headers"
COMPILER = "the compiler"
WHO = (TESTS, GOOGLETEST, PROGRAM, PROJECT, STANDARD, COMPILER)
USE = {GOOGLETEST: "uses", PROGRAM: "uses", COMPILER: "defines"}  # the others: "use"

EXERCISE_TESTS = ROOT / "exercises" / "tests"
# Where the files a learner's own could stand in for are.
PROJECT_FOLDERS = (sources.SOURCE, ROOT / "testing", EXERCISE_TESTS)
NAMESPACE_OWNERS = {
    "std": "the standard library's",
    "__gnu_cxx": "the standard library's",
    "testing": "GoogleTest's",
    "fredptr": "the project's",
}
CONDITIONAL = re.compile(
    r"^[ \t]*#[ \t]*(?:if|ifdef|ifndef|elif|elifdef|elifndef)\b((?:[^\n\\]|\\.|\\\n)*)",
    re.M,
)


class Unjudged(CannotCheck):
    """The rules cannot be judged: what the tests use could not be worked out."""


@dataclasses.dataclass(frozen=True)
class Unit:
    """A translation unit of a check: its source, the folders searched before the
    library's, whether it is compiled as a unit test, and who its own text is."""

    source: Path
    includes: tuple
    unit_test: bool = False
    who: str = TESTS
    whole: bool = False  # preprocessed with the precompiled header's text too


@dataclasses.dataclass(frozen=True)
class Directive:
    kind: str  # "define", "undef" or "pragma"
    macro: str  # or the pragma's first word
    file: str
    line: int


@dataclasses.dataclass
class Seen:
    """What the preprocessed output of one unit shows of the learner's files: their
    #define and #undef directives; their code, (file, Token) in order; and the
    files read that are not the exercise's, (where, the file as the learner names
    it)."""

    directives: list = dataclasses.field(default_factory=list)
    code: list = dataclasses.field(default_factory=list)
    strays: list = dataclasses.field(default_factory=list)


def within(path, folders):
    return any(path == folder or folder in path.parents for folder in folders)


def files_folder(objects, files):
    """A folder of files ({name: text}), named by them and made once, whole: checks
    beside this one may make the same."""
    listed = json.dumps(sorted(files.items())).encode()
    folder = objects / "source-rules" / f"files-{hashlib.sha256(listed).hexdigest()[:16]}"
    if not folder.exists():
        folder.parent.mkdir(parents=True, exist_ok=True)
        made = Path(tempfile.mkdtemp(dir=folder.parent))
        for name, text in files.items():
            (made / name).write_text(text, encoding="utf-8")
        try:
            made.rename(folder)
        except OSError:  # made meanwhile
            shutil.rmtree(made, ignore_errors=True)
    return folder


def program_beside(entry, objects):
    """An owner exercise's program, where a quoted #include of FredPtr.h finds the
    learner's, or none: one in the project's src/, where it would find the
    project's header beside it, is copied into a folder of its own."""
    program = sources.own_program(entry)
    if program.parent != sources.SOURCE:
        return program
    return files_folder(objects, {program.name: program.read_text(encoding="utf-8")}) / program.name


def learner_units(entry, copy, objects):
    if entry.is_program:
        return [Unit(copy / "program.cpp", (copy,))]
    tests = [Unit(test, (copy,), True) for test in building.unit_test_sources(entry)]
    program = Unit(program_beside(entry, objects), (copy,))
    return [Unit(copy / "FredPtr.cpp", (copy,)), program, *tests]


def reference_units(entry, builder):
    """The units of a check with the learner's files left out, each with an empty
    file in the place of each header of theirs: the tests, the program, and the
    project's other headers, which the learner's files include; and the tests'
    outside headers (GoogleTest's, the standard's), which their compiles take
    from the precompiled header, once for them all."""
    stubs = {name: "" for name in entry.edited_files if name.endswith(".h")}
    headers = sorted(path.name for path in sources.SOURCE.glob("*.h") if path.name not in stubs)
    listed = "".join(f'#include "{header}"\n' for header in headers)
    stub = files_folder(builder.objects, {**stubs, "project-headers.cpp": listed})
    units = [Unit(stub / "project-headers.cpp", (stub,), who=PROJECT)]
    if not entry.is_program:
        units.append(Unit(program_beside(entry, builder.objects), (stub,), who=PROGRAM))
        units += [Unit(test, (stub,), True) for test in building.unit_test_sources(entry)]
        header = builder.precompiled_test_header()
        if header is not None:
            units.append(Unit(header, (), True, GOOGLETEST, whole=True))
    return units


@functools.cache
def scanner_version():
    """What the names a unit uses are worked out with: a change to it works them
    out again."""
    digest = hashlib.sha256()
    for module in (tokens.__file__, __file__):
        digest.update(Path(module).read_bytes())
    return digest.hexdigest()


def contents_key(builder, unit):
    """A unit's contents, as an object's name says them: its source, the compile's
    command, the compiler, and the headers in the folders it searches (the
    system's change with the compiler)."""
    key = hashlib.sha256(unit.source.read_bytes())
    key.update(
        "\0".join([*builder.command, builder.version(), scanner_version(), unit.who]).encode()
    )
    if unit.unit_test:
        key.update(builder.googletest_stamp().encode())
    folders = [unit.source.parent, *builder.folders(unit.includes, unit.unit_test)]
    for folder in folders:
        for header in sorted(Path(folder).glob("*.h")):
            key.update(str(header).encode() + b"\0" + header.read_bytes())
    return key.hexdigest()[:16]


def whose(path, unit, builder):
    """Who a file of a reference unit is."""
    if path is None:
        return COMPILER
    if path == unit.source:
        return unit.who
    if {"gtest", "gmock"} & set(path.parts):
        return GOOGLETEST
    if within(path, builder.system_folders()):
        return STANDARD
    if within(path, [EXERCISE_TESTS, *(test.parent for test in builder.toolchain.owner_tests)]):
        return TESTS
    if within(path, [sources.SOURCE]):
        return PROJECT
    return unit.who


def names_used(output, unit, builder):
    """({name: who uses it}, the namespaces opened at the top) of a reference unit's
    preprocessed output. Names tested only by a directive that the output has
    dropped (#ifdef NDEBUG) are read from the files themselves."""
    texts = {}  # {file as named: [its parts' texts]}
    for part in tokens.parts(output):
        texts.setdefault(part.file, []).append(part.text)
    by_who = {who: set() for who in WHO}
    files = {}
    for file, parts in texts.items():
        path = tokens.resolved(file)
        who = whose(path, unit, builder)
        by_who[who] |= tokens.used_identifiers("\n".join(parts))
        if path is not None:
            files[path] = who
    for path, who in files.items():
        try:
            text = path.read_text(encoding="utf-8", errors="replace")
        except OSError:
            continue
        for condition in CONDITIONAL.finditer(text):
            by_who[who] |= tokens.identifiers(condition[1])
    names = {}
    for who in reversed(WHO):
        names.update(dict.fromkeys(by_who[who], who))
    return names, sorted(tokens.namespaces(output))


def kept_json(path, data):
    """Keeps data in path as JSON, whole or not at all: where it cannot be written,
    it is worked out again by the next check."""
    try:
        path.parent.mkdir(parents=True, exist_ok=True)
        descriptor, part = tempfile.mkstemp(dir=path.parent, suffix=".part")
    except OSError:
        return
    try:
        with os.fdopen(descriptor, "w", encoding="utf-8") as written:
            json.dump(data, written)
        os.replace(part, path)
    except OSError:
        Path(part).unlink(missing_ok=True)


@contextlib.contextmanager
def locked(path):
    """path's lock held, where it can be had: checks beside this one wait for the
    one that works out what it keeps."""
    try:
        path.parent.mkdir(parents=True, exist_ok=True)
        lock = open(f"{path}.lock", "w", encoding="utf-8")
    except OSError:
        yield
        return
    with lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def used_by(builder, unit):
    """What a reference unit uses, worked out once for its contents and kept among
    the objects."""
    saved = builder.objects / "source-rules" / f"used-{contents_key(builder, unit)}.json"
    with locked(saved):
        try:
            kept = json.loads(saved.read_text(encoding="utf-8"))
            return kept["names"], kept["namespaces"]
        except (OSError, ValueError, KeyError, TypeError):
            pass
        ran = builder.preprocess(unit.source, unit.includes, unit.unit_test, unit.whole)
        if not ran.succeeded:
            said = (ran.stderr.strip().splitlines() or ["it said nothing"])[0]
            raise Unjudged(f"what {unit.source.name} uses cannot be worked out: {said}")
        names, namespaces = names_used(ran.stdout, unit, builder)
        kept_json(saved, {"names": names, "namespaces": namespaces})
    return names, namespaces


def used(builder, units):
    """({name: who uses it}, {namespace}) of the reference units together."""
    names, namespaces = {}, set()
    with concurrent.futures.ThreadPoolExecutor(len(units)) as pool:
        each = list(pool.map(lambda unit: used_by(builder, unit), units))
    for unit_names, unit_namespaces in each:
        for name, who in unit_names.items():
            if name not in names or WHO.index(who) < WHO.index(names[name]):
                names[name] = who
        namespaces.update(unit_namespaces)
    return names, namespaces


def shown(path, copy):
    """A file as the learner names it: within their folder by its name there."""
    return str(path.relative_to(copy)) if within(path, [copy]) else str(path)


def seen_in(builder, unit, copy, edited):
    """What a unit's preprocessed output shows of the learner's files, or None
    where it cannot be preprocessed: the build then says why. It is kept by the
    unit's contents, as its object is, unless a learner's file asks whether a
    file is there (__has_include), which a file made later would answer."""
    asks = any(
        "__has_include" in (copy / file).read_text(encoding="utf-8", errors="replace")
        for file in edited
        if (copy / file).exists()
    )
    saved = builder.objects / "source-rules" / f"seen-{contents_key(builder, unit)}.json"
    if not asks:
        try:
            found = seen_of(json.loads(saved.read_text(encoding="utf-8")))
            os.utime(saved)  # used now: what pruning keeps
            return found
        except (OSError, ValueError, KeyError, TypeError):
            pass
    seen = seen_made(builder, unit, copy, edited)
    if seen is not None and not asks:
        kept_json(saved, seen_data(seen))
        pruned(saved.parent)
    return seen


def pruned(folder, kept=64, minutes=10):
    """Removes what was seen of units but the kept last used, and but what was used
    in the last minutes, which a check beside this one may read: every save of a
    learner's sees its files anew."""
    found = []
    for saved in folder.glob("seen-*.json"):
        try:
            found.append((saved.stat().st_mtime, saved))
        except FileNotFoundError:
            continue  # pruned meanwhile by a check beside this one
    found.sort(reverse=True)
    recent = time.time() - minutes * 60
    for used, saved in found[kept:]:
        if used < recent:
            saved.unlink(missing_ok=True)


def seen_data(seen):
    return {
        "directives": [dataclasses.astuple(directive) for directive in seen.directives],
        "code": [(file, *dataclasses.astuple(token)) for file, token in seen.code],
        "strays": [(place.file, place.line, shown) for place, shown in seen.strays],
    }


def seen_of(data):
    return Seen(
        [Directive(*directive) for directive in data["directives"]],
        [(code[0], tokens.Token(*code[1:])) for code in data["code"]],
        [(Place(file, line), shown) for file, line, shown in data["strays"]],
    )


def seen_made(builder, unit, copy, edited):
    ran = builder.preprocess(unit.source, unit.includes, unit.unit_test)
    if not ran.succeeded:
        return None
    trusted = [
        folder
        for folder in [unit.source.parent, *builder.folders(unit.includes, unit.unit_test)]
        if not within(folder, [copy])
    ]
    trusted += [*builder.system_folders(), *builder.toolchain.googletest_includes]
    header = builder.precompiled_test_header() if unit.unit_test else None
    trusted += [header.parent] if header is not None else []

    def kind(path):
        if path is None:
            return "compiler"
        if within(path, [copy]):
            return "edited" if path.parent == copy and path.name in edited else "stray"
        return "trusted" if within(path, trusted) else "stray"

    seen = Seen()
    entered = [(unit.source, kind(unit.source))]  # the files being read, the last innermost
    for part in tokens.parts(ran.stdout):
        path = tokens.resolved(part.file)
        if 1 in part.flags:
            entered.append((path, kind(path)))
            if entered[-1][1] == "stray":
                seen.strays.append((Place(shown(path, copy)), shown(path, copy)))
        elif 2 in part.flags:
            while len(entered) > 1 and entered[-1][0] != path:
                left, left_kind = entered.pop()
                includer, includer_kind = entered[-1]
                if left_kind == "stray" and includer_kind == "edited":
                    # Placed at the #include, the line before the one gone back to.
                    at = seen.strays.index((Place(shown(left, copy)), shown(left, copy)))
                    seen.strays[at] = (Place(includer.name, part.line - 1), shown(left, copy))
        if entered[-1][1] == "edited" and entered[-1][0] == path:
            read_edited(part, path.name, seen)
    return seen


def read_edited(part, file, seen):
    """The directives and the code of a part of a learner's file."""
    listed = tokens.tokens(part.text, part.line)
    index = 0
    while index < len(listed):
        token = listed[index]
        if not (token.first and token.text == "#"):
            seen.code.append((file, token))
            index += 1
            continue
        end = index + 1
        while end < len(listed) and not listed[end].first:
            end += 1
        words = listed[index + 1 : end]
        if len(words) >= 2 and words[0].text in ("define", "undef", "pragma"):
            seen.directives.append(Directive(words[0].text, words[1].text, file, token.line))
        index = end


# What the learner's code reaches: declarations at namespace scope.

OPEN = {"(": ")", "[": "]", "{": "}"}
CLOSE = set(OPEN.values())


def after_brackets(code, at):
    """The index after the bracket that closes the one at code[at]."""
    depth = 0
    for index in range(at, len(code)):
        if code[index].text in OPEN:
            depth += 1
        elif code[index].text in CLOSE:
            depth -= 1
            if depth == 0:
                return index + 1
    return len(code)


def after_angles(code, at):
    """The index after the template arguments (or parameters) that begin at
    code[at], a "<"."""
    depth, index = 0, at
    while index < len(code):
        text = code[index].text
        if text in OPEN:
            index = after_brackets(code, index)
            continue
        if text in (";", "}"):
            return index
        depth += {"<": 1, ">": -1, ">>": -2}.get(text, 0)
        index += 1
        if depth <= 0:
            return index
    return index


def after_operator(code, at):
    """The index after an operator's name whose `operator` is just before at: its
    symbol, or the type it converts to."""
    if at + 1 < len(code) and (code[at].text, code[at + 1].text) in (("(", ")"), ("[", "]")):
        return at + 2
    index = at
    while index < len(code) and code[index].text not in ("(", ";", "{"):
        index += 1
    return index


def qualified_name(code, at):
    """The qualified name at code[at], its parts ("" first for a leading ::), and
    the index after it."""
    parts, index = [], at
    if index < len(code) and code[index].text == "::":
        parts.append("")
        index += 1
    while index < len(code):
        token = code[index]
        if token.text == "~" and index + 1 < len(code):
            parts.append("~" + code[index + 1].text)
            return parts, index + 2
        if token.text == "operator":
            parts.append("operator")
            return parts, after_operator(code, index + 1)
        if token.kind != "identifier" or token.text in tokens.KEYWORDS:
            break
        parts.append(token.text)
        index += 1
        if index < len(code) and code[index].text == "<":
            index = after_angles(code, index)
        if index < len(code) and code[index].text == "::":
            index += 1
            continue
        break
    return parts, index


def first_name(parts):
    return next((part for part in parts if part), None)


def declares(code, at):
    """Whether the name just before code[at] is what a declaration declares: a
    function, a variable or a class, rather than a type it names."""
    if at >= len(code):
        return False
    following = code[at].text
    if following == "(":
        # std::size_t (*pointer)(int) declares the pointer.
        return at + 1 >= len(code) or code[at + 1].text not in ("*", "&", "&&", "^", "::")
    return following in ("=", ";", "{", "[", ",", ":", "final")


@dataclasses.dataclass(frozen=True)
class Reach:
    """Where code reaches into a namespace of the others': the token, what it does
    there ("opens", "specialises", "declares" or "defines"), the name as written,
    and the namespace."""

    token: tokens.Token
    does: str
    names: tuple
    namespace: str  # the others' namespace it is in, an alias followed


def reaching(code, others):
    """The first place where code, at namespace scope, opens one of the others'
    namespaces or declares (defines, specialises) a name qualified by one: a
    Reach, or None."""
    standing = {name: name for name in others}  # and the aliases of those namespaces
    scopes = []  # "namespace" or "linkage", the braces code is in
    template = False  # whether the declaration so far has a template head
    index = 0
    while index < len(code):
        token = code[index]
        text = token.text
        if text == "namespace":
            names, after = qualified_name(code, index + 1)
            if after < len(code) and code[after].text == "=":
                target, after = qualified_name(code, after + 1)
                if names and first_name(target) in standing:
                    standing[names[0]] = standing[first_name(target)]
                index = after
                continue
            if "namespace" not in scopes and first_name(names) in others:
                return Reach(token, "opens", (first_name(names),), first_name(names))
            while after < len(code) and code[after].text not in ("{", ";"):
                after += 1
            scopes.append("namespace")
            index = after + 1
        elif text == "extern" and index + 2 < len(code) and code[index + 1].kind == "string":
            if code[index + 2].text == "{":
                scopes.append("linkage")
                index += 3
            else:
                index += 2
        elif text == "}":
            if scopes:
                scopes.pop()
            template = False
            index += 1
        elif text in OPEN:
            index = after_brackets(code, index)
            if text == "{":
                template = False
        elif text == "template":
            if index + 1 < len(code) and code[index + 1].text == "<":
                template = True
                index = after_angles(code, index + 1)
            else:  # an explicit instantiation: it changes nothing
                index = skipped_to(code, index, (";",))
        elif text == "using":
            index = skipped_to(code, index, (";",))
        elif text in ("=", "->"):
            # An initialiser, or a trailing return type, names what it uses.
            index = skipped_to(code, index, (";", ",", "{") if text == "->" else (";", ","))
        elif text == ";":
            template = False
            index += 1
        elif text in ("struct", "class", "union", "enum"):
            names, after = qualified_name(code, index + 1)
            while not names and after < len(code) and code[after].text in ("[", "alignas"):
                after = after_brackets(code, after + (code[after].text == "alignas"))
                names, after = qualified_name(code, after)
            if len(names) > 1 and first_name(names) in standing and declares(code, after):
                does = "specialises" if template else "declares"
                return Reach(code[index + 1], does, tuple(names), standing[first_name(names)])
            if after < len(code) and code[after].text == ":":
                after = skipped_to(code, after, ("{", ";"))
            index = max(after, index + 1)
        elif token.kind == "identifier" or text == "::":
            names, after = qualified_name(code, index)
            if len(names) > 1 and first_name(names) in standing and declares(code, after):
                does = "specialises" if template else "defines"
                return Reach(token, does, tuple(names), standing[first_name(names)])
            index = max(after, index + 1)
        else:
            index += 1
    return None


def skipped_to(code, at, ends):
    """The index of the first of ends after code[at], brackets passed over whole."""
    index = at + 1
    while index < len(code) and code[index].text not in ends:
        index = after_brackets(code, index) if code[index].text in OPEN else index + 1
    return index


# The exercise's text rules, on the tokens of the learner's file.


def spelt(code):
    """Tokens as a learner would write them: a space only between two words."""
    written = ""
    for token in code:
        word = token.kind in ("identifier", "number")
        if written and word and (written[-1].isalnum() or written[-1] == "_"):
            written += " "
        written += token.matched
    return written


# In a rule of what to keep, any tokens of one statement.
ANY = "…"


def kept_pattern(kept):
    """A rule of what to keep, as a pattern over tokens one space apart (each with
    its space): its tokens in order, ANY standing for any between them."""
    return "".join(
        r"(?:[^ ;{}]+ )*?" if token.text == ANY else re.escape(token.matched) + " "
        for token in tokens.tokens(kept)
    )


def text_rule_failure(entry, code, file):
    """What the exercise asks the learner's file to keep, or to be without, that it
    does not, in code, the file's tokens after preprocessing: None, or the
    source check's Failure."""
    matched = [token.matched for token in code]
    written = " ".join(matched)
    for kept in getattr(entry, "must_contain", ()):
        if not re.search(rf"(?<![^ ]){kept_pattern(kept)}", written + " "):
            return Failure(CHECK, f"`{kept}` is gone, which the exercise asks to keep", Place(file))
    starts = []
    at = 0
    for text in matched:
        starts.append(at)
        at += len(text) + 1
    for pattern in getattr(entry, "must_not_contain", ()):
        # Whole tokens only: `operator\s*=` is not found in `operator ==`.
        found = re.search(rf"(?<![^ ])(?:{pattern})(?![^ ])", written)
        if found:
            first = bisect.bisect_right(starts, found.start()) - 1
            last = bisect.bisect_left(starts, found.end())
            words = spelt(code[first:last])
            message = f"`{words}` is still here, which the exercise asks to be without"
            return Failure(CHECK, message, Place(file, code[first].line))
    return None


# The judgement.


def user(who):
    return f"{who} {USE.get(who, 'use')}"


def macro_failure(directive, who):
    name = directive.macro
    what = (
        f"a keyword of C++ that {user(who)}" if name in tokens.KEYWORDS else f"a name {user(who)}"
    )
    if directive.kind == "undef":
        message = f"`#undef {name}` takes away {name}, {what}: undefine only macros of your own"
    else:
        message = (
            f"`#define {name}` makes a macro of {name}, {what}: a macro of yours must not "
            "change their code, so give it a name of its own"
        )
    return Failure(CHECK, message, Place(directive.file, directive.line))


def moved_lines(copy, files):
    """The first #line or line marker in the learner's files, as a Failure."""
    for file in files:
        try:
            text = (copy / file).read_text(encoding="utf-8", errors="replace")
        except OSError:
            continue
        for name, line in tokens.directives(text):
            if name == "line" or name.isdigit():
                message = (
                    f"`#{name}` tells the compiler that the code after it is elsewhere, "
                    "where no check could point at it: take it out"
                )
                return Failure(CHECK, message, Place(file, line))
    return None


def project_namespaces(entry):
    """The namespaces that the project's own files of the exercise open, as shipped
    or answered: the learner's may open them too."""
    files = [entry.shipped, entry.answer] if entry.is_program else []
    files += [] if entry.is_program else [sources.SOURCE / file for file in entry.edited_files]
    opened = set()
    for path in files:
        code = tokens.tokens(path.read_text(encoding="utf-8"))
        opened |= tokens.namespaces(" ".join(token.text for token in code))
    return opened


def judge(entry, copy, builder):
    """The first rule that the learner's files in copy break, as the source check's
    Failure, or None. Raises Unjudged where the rules cannot be judged."""
    edited = entry.edited_files
    moved = moved_lines(copy, edited)
    if moved:
        return moved
    units = learner_units(entry, copy, builder.objects)
    with concurrent.futures.ThreadPoolExecutor(len(units) + 1) as pool:
        using = pool.submit(used, builder, reference_units(entry, builder))
        seen = list(pool.map(lambda unit: seen_in(builder, unit, copy, edited), units))
        names, namespaces = using.result()
    if any(unit_seen is None for unit_seen in seen):
        return None  # it does not build, which the build says
    return first_refusal(entry, seen, names, namespaces - project_namespaces(entry))


# Words that reach below C++, to the names the link goes by: a function of the
# learner's could take the place of one of GoogleTest's there.
BELOW = {"asm", "__asm", "__asm__"}
RENAMING_PRAGMAS = {"redefine_extname"}


def first_refusal(entry, seen, names, others):
    """The source check's Failure of what the units show of the learner's files
    (seen, a Seen for each), given the names others use ({name: who}) and their
    namespaces: files not the exercise's first, then macros, the link's names,
    the others' namespaces and the text rules; or None."""
    files = ", ".join(entry.edited_files)
    for place, stray in (stray for unit_seen in seen for stray in unit_seen.strays):
        if Path(stray).is_absolute():
            message = f"the build reads {stray}, which is not one of this exercise's ({files})"
        elif any((folder / stray).is_file() for folder in PROJECT_FOLDERS):
            message = f"the build reads your {stray} in the place of the project's"
        else:
            message = f"the build reads your {stray}, which is not one of this exercise's files"
        return Failure(CHECK, f"{message}: keep to {files}", place)
    for directive in (each for unit_seen in seen for each in unit_seen.directives):
        if directive.kind != "pragma" and directive.macro in names:
            return macro_failure(directive, names[directive.macro])
        if directive.kind == "pragma" and directive.macro in RENAMING_PRAGMAS:
            message = f"`#pragma {directive.macro}` {LINK_WORDS}"
            return Failure(CHECK, message, Place(directive.file, directive.line))
    for file, token in (code for unit_seen in seen for code in unit_seen.code):
        if token.text in BELOW:
            return Failure(CHECK, f"`{token.text}` {LINK_WORDS}", Place(file, token.line))
    for unit_seen in seen:
        reached = reaching([token for _, token in unit_seen.code], others)
        if reached is not None:
            file = next(file for file, token in unit_seen.code if token is reached.token)
            return Failure(CHECK, reached_message(reached), Place(file, reached.token.line))
    code = next(
        (
            code
            for code in ([t for file, t in each.code if file == entry.edit] for each in seen)
            if code
        ),
        [],
    )
    return text_rule_failure(entry, code, entry.edit)


LINK_WORDS = (
    "names what the link sees below C++, where yours could stand for GoogleTest's or the "
    "library's own: write it in C++"
)


def reached_message(reached):
    owner = NAMESPACE_OWNERS.get(reached.namespace, "not yours")
    if reached.does == "opens":
        return f"it opens namespace {reached.names[0]}, which is {owner}: add nothing to it"
    return (
        f"it {reached.does} {'::'.join(reached.names)}, which is {owner}: what the tests "
        "ask of FredPtr must come from FredPtr itself"
    )


def source_check(entry, copy, builder):
    """The source check's Result. Raises Unjudged, in one line, where it cannot be
    judged."""
    try:
        failure = judge(entry, copy, builder)
    except OSError as error:
        raise Unjudged(f"the source's rules cannot be judged: {error}") from None
    if failure is not None:
        return Result(CHECK, f"{failure.place}: {failure.message}", failure)
    kept = ", and keeps to the exercise's rules" if getattr(entry, "must_contain", ()) else ""
    return Result(CHECK, f"nothing in it reaches into the tests or the library{kept}")
