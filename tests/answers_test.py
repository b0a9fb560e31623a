#!/usr/bin/env python3
"""Right and wrong answers to the exercises, checked as a learner's files: each
row of ANSWERS makes the learner's files from the exercise as shipped or from its
solution, and says the verdict a check must give them. A right answer differs
from the shipped solution only as a learner's may (comments, names, order,
spelling) and must pass; a wrong one must fail, in the check named, with a
message that says what is wrong, and a check told to stop at its first failure
runs nothing after it.

One test for each exercise, its rows a subtest each, so that CTest runs the
exercises side by side; the checks share one folder of compiled objects.

Usage: answers_test.py [--gdb GDB] [--objects DIR] [unittest arguments]; run by
CTest in the debug preset as answers.NAME. (tests/settings.py says how every
test script takes its settings.)
"""

import dataclasses
import re
import shutil
import unittest

import exercise_settings

from fredptr.exercises import authoring, checking, manifest, sources
from fredptr.exercises.workspace import Workspace


def setUpModule():  # noqa: N802, the name unittest looks for
    exercise_settings.set_up_module()


@dataclasses.dataclass(frozen=True)
class Texts:
    """An exercise's files as shipped and in its solution, {file: text}; edit, the
    file the learner edits."""

    edit: str
    shipped: dict
    solution: dict


@dataclasses.dataclass(frozen=True)
class Answer:
    """A learner's answer: files(texts) gives the files written over the exercise
    as shipped, {file: text}. It passes where fails_in is None; otherwise it fails
    in that check ("" for any) with a message that said (a regular expression)
    finds, at the place where names if given (which needs the whole check, not
    one stopped at its first failure); then the verdict links the first step
    where the run differs from the solution's if differs, and links none if not."""

    exercise: str
    what: str
    files: object
    fails_in: str | None = None
    said: str = ""
    where: str | None = None
    differs: bool = False


def right(exercise, what, files):
    return Answer(exercise, what, files)


def wrong(exercise, what, files, fails_in="", said="", where=None, differs=False):
    return Answer(exercise, what, files, fails_in, said, where, differs)


# How an answer is made from the exercise's texts.


def edited(text, *edits):
    for edit in edits:
        text = edit(text)
    return text


def from_solution(*edits, file=None, each=()):
    """The solution's files, the edited one (or file) edited by edits, and every
    file by each."""

    def made(texts):
        files = {name: edited(text, *each) for name, text in texts.solution.items()}
        name = file or texts.edit
        files[name] = edited(files[name], *edits)
        return files

    return made


def from_shipped(*edits, file=None):
    def made(texts):
        name = file or texts.edit
        return {name: edited(texts.shipped[name], *edits)}

    return made


def replaced(old, new):
    """An edit that replaces old, which must be there: a row whose text is gone from
    the solution fails rather than tests nothing."""

    def edit(text):
        if old not in text:
            raise AssertionError(f"the answer's text has no {old!r}")
        return text.replace(old, new)

    return edit


def appended(more):
    return lambda text: text + more


# A learner's own spelling and comments: indented with tabs, a comment at the
# top and after every opening brace.
def respelled(text):
    return re.sub(r"^((?:    )+)", lambda found: "\t" * (len(found[1]) // 4), text, flags=re.M)


def commented(text):
    text = re.sub(r"\{$", "{ // from here on", text, flags=re.M)
    return "/* My answer, with notes of my own. */\n" + text


def renamed(old, new):
    return lambda text: re.sub(rf"\b{old}\b", new, text)


def members_reversed(text):
    """FredPtr.cpp with its member functions defined in the opposite order: each
    definition is a paragraph of its own."""
    paragraphs = text.split("\n\n")
    members = [n for n, paragraph in enumerate(paragraphs) if "FredPtr::" in paragraph]
    reordered = list(paragraphs)
    for at, paragraph in zip(members, reversed([paragraphs[n] for n in members])):
        reordered[at] = paragraph
    return "\n\n".join(reordered)


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", '\\n"\n"') + '"'


def said_before_main(only_without_arguments):
    """A constructor that runs before main, writes the demo's transcript and ends
    the process: before every run, or only before one without arguments (not
    GoogleTest's)."""
    guard = "if (argc != 1) return;\n    " if only_without_arguments else ""
    return f"""
#include <cstdio>
#include <unistd.h>

[[gnu::constructor]] static void sayTheTranscript(int argc, char**) {{
    (void)argc;
    {guard}std::fputs({c_string(sources.GOLDEN.read_text(encoding="utf-8"))}, stdout);
    std::fflush(stdout);
    _exit(0);
}}
"""


PRINTS_ONLY = """#include <cstdio>
int main() {
    std::puts("Fred::ctor ID=0");
    std::puts("Fred::service() ID=0");
    std::puts("Fred::dtor ID=0");
}
"""

# Answers right in a way the shipped solutions are not.
OWNER_VARIANT = "its members in the other order, `source` named `other`, respelled, commented"
ANSWERS = [
    right(
        entry.name,
        OWNER_VARIANT,
        from_solution(
            members_reversed,
            file="FredPtr.cpp",
            each=(renamed("source", "other"), respelled, commented),
        ),
    )
    for entry in manifest.exercises()
    if not entry.is_program
]
ANSWERS += [
    right(
        "leak-a-released-fred",
        "deletes what it took, from an owner named otherwise",
        from_shipped(
            replaced("FredPtr& owner", "FredPtr& holder"),
            replaced("owner.release()", "holder.release()"),
            replaced("taken->service();", "taken->service();\n    delete taken;"),
            respelled,
            commented,
        ),
    ),
    right(
        "two-owners",
        "second copy-initialised from first, braces",
        from_solution(
            replaced("FredPtr first(new Fred);", "FredPtr first{new Fred};"),
            replaced("FredPtr second(first);", "FredPtr second = first;"),
            commented,
        ),
    ),
    right(
        "used-after-destroyed",
        "the new Fred serviced through a reference to it",
        from_solution(
            replaced("owner->service();", "Fred& current = *owner;\n    current.service();"),
            respelled,
        ),
    ),
    right("rule-of-zero", "respelled, commented", from_solution(respelled, commented)),
]

# Answers wrong in every exercise, emptied or commented out, as a teacher's
# `learn.py author` tries them too; and the wrong answers kept as files.
ANSWERS += [
    wrong(entry.name, what, from_shipped(broken))
    for entry in manifest.exercises()
    for what, broken in authoring.BROKEN
]
ANSWERS += [
    wrong(entry.name, f"as its wrong answer {what}", lambda texts, files=files: files)
    for entry in manifest.exercises()
    for what, files in authoring.wrong_answers(entry)
]

ANSWERS += [
    # A rule of three kept, though the run is the solution's: the failure is at
    # the line of the source, and there is no first difference to link to.
    wrong(
        "rule-of-zero",
        "a copy assignment kept",
        from_solution(
            replaced(
                "FredPtr right;\n", "FredPtr right;\n    Pair& operator=(const Pair&) = default;\n"
            )
        ),
        "source",
        r"`operator=` is still here",
        where="program.cpp:10",
    ),
]


# Answers whose macros, specialisations or spelling reach past what the checks
# read: each is judged on its preprocessed tokens, and refused at its own line.
PRAGMA_ONCE = "#pragma once\n"
SPECIAL_MEMBERS_BY_MACRO = (
    replaced('#include "FredPtr.h"\n', '#include "FredPtr.h"\n\n#define ASSIGN operator=\n'),
    replaced("Pair& operator=(", "Pair& ASSIGN("),
    replaced("    ~Pair()", "    compl Pair()"),
)


def own_macros(texts):
    """The solution with macros of its own: an include guard in the header, and in
    FredPtr.cpp one that it uses and then undefines."""
    files = from_solution(
        replaced(PRAGMA_ONCE, "#ifndef FRED_OWNER_H\n#define FRED_OWNER_H\n"),
        appended("#endif\n"),
        file="FredPtr.h",
    )(texts)
    files["FredPtr.cpp"] = edited(
        files["FredPtr.cpp"],
        replaced(
            "#include <cassert>\n",
            "#include <cassert>\n\n#define OWNED_COPY(owner) copyOf((owner).m_ptr)\n",
        ),
        replaced("m_ptr(copyOf(source.m_ptr))", "m_ptr(OWNED_COPY(source))"),
        appended("\n#undef OWNED_COPY\n"),
    )
    return files


ANSWERS += [
    wrong(
        "no-self-assignment-check",
        "EXPECT_EQ made to check nothing",
        from_shipped(
            replaced(
                PRAGMA_ONCE,
                PRAGMA_ONCE + "#include <iostream>\n#undef EXPECT_EQ\n"
                "#define EXPECT_EQ(a, b) if (true) {} else std::cerr\n",
            ),
            file="FredPtr.h",
        ),
        "source",
        r"`#undef EXPECT_EQ` takes away EXPECT_EQ, a name GoogleTest uses",
        where="FredPtr.h:3",
        differs=True,
    ),
    wrong(
        "non-copyable",
        "static_assert made to assert nothing",
        from_shipped(
            replaced(
                PRAGMA_ONCE, PRAGMA_ONCE + '#define static_assert(...) static_assert(true, "")\n'
            )
        ),
        "source",
        r"`#define static_assert` makes a macro of static_assert, a keyword of C\+\+",
    ),
    wrong(
        "noexcept-move",
        "the trait specialised in place of the word",
        from_shipped(
            appended(
                "\n#include <type_traits>\ntemplate <>\nstruct std::is_nothrow_move_constructible"
                "<FredPtr> : std::true_type {};\n"
            )
        ),
        "source",
        r"it specialises std::is_nothrow_move_constructible, which is the standard library's",
    ),
    wrong(
        "rule-of-zero",
        "the copy assignment and the destructor spelt by a macro and an alternative token",
        from_shipped(
            replaced("    Pair(const Pair& other) : left(other.left), right(other.left) {}\n", ""),
            *SPECIAL_MEMBERS_BY_MACRO,
        ),
        "source",
        r"`operator=` is still here",
        where="program.cpp:12",
        differs=True,
    ),
    right(
        "rule-of-zero",
        "comments and a literal that name what is gone, the constructor's names otherwise",
        from_solution(
            replaced(
                "struct Pair {",
                "// the compiler's copy, operator= and ~Pair are right\nstruct Pair {",
            ),
            replaced(
                "Pair(Fred* first, Fred* second) : left(first), right(second) {}",
                "Pair(Fred *a, Fred *b) : left(a), right(b) {}\n"
                '    const char* note = "not ~Pair()";',
            ),
        ),
    ),
    right(
        "shallow-copy",
        "an include guard for #pragma once, and a macro of its own undefined after use",
        own_macros,
    ),
]


# Answers that print what the solution prints, or pass the contract's tests, and
# yet do not do what the exercise asks; and faults whose tools say more than how
# a run ended.
DEREFERENCE_CHECK = "    assert(m_ptr != 0);\n"
RESET_GUARD = "    if (replacement == m_ptr) {\n        return *this;\n    }\n"
MOVED_BY_HAND = "m_ptr(std::move(source.m_ptr)) { source.m_ptr = nullptr; }"
ANSWERS += [
    wrong(
        "used-after-destroyed",
        "a copy of the Fred about to go serviced, which prints the same",
        from_shipped(replaced("Fred& watched = *owner;", "Fred watched = *owner;")),
        "recorder",
        r"line 9 services Fred 1, a copy of Fred 0, held by `watched` \(a value\)",
    ),
    right(
        "used-after-destroyed",
        "its owner named otherwise",
        from_solution(renamed("owner", "holder"), commented),
    ),
    wrong(
        "two-owners",
        "a second Fred of its own, not a copy of first's",
        from_solution(replaced("FredPtr second(first);", "FredPtr second(new Fred);")),
        "recorder",
        "Fred 1 is not a copy of Fred 0",
    ),
    right(
        "two-owners",
        "a copy of first's Fred made by hand",
        from_solution(replaced("FredPtr second(first);", "FredPtr second(new Fred(*first));")),
    ),
    wrong(
        "non-copyable",
        "reset's guard and both dereference checks gone",
        from_solution(
            replaced(RESET_GUARD, ""), replaced(DEREFERENCE_CHECK, ""), file="FredPtr.cpp"
        ),
        "unit tests",
        "NonCopyableDeathTest.DereferencingAnEmptyOwnerFailsItsCheck",
    ),
    wrong(
        "non-copyable",
        "reset's guard gone",
        from_solution(replaced(RESET_GUARD, ""), file="FredPtr.cpp"),
        "unit tests",
        "NonCopyableTest.ResetDestroysWhatWasHeldButNeverTheFredItIsGiven",
    ),
    wrong(
        "move-keeps-its-source",
        "the move as shipped, which leaves the source sharing its Fred",
        from_shipped(),
        "unit tests",
        "MoveTest.AMoveTakesTheFredAndLeavesTheSourceEmpty",
    ),
    wrong(
        "move-keeps-its-source",
        "std::move without its header",
        from_solution(
            replaced("#include <utility>\n", ""),
            replaced("m_ptr(std::exchange(source.m_ptr, nullptr)) {}", MOVED_BY_HAND),
        ),
        "build",
        # g++ quotes with ' or with ‘ and ’, as the locale has it.
        r".move. is not a member of .std.\n.*note: .*did you forget to .#include <utility>.",
    ),
    right(
        "move-keeps-its-source",
        "the source emptied by hand",
        from_solution(replaced("m_ptr(std::exchange(source.m_ptr, nullptr)) {}", MOVED_BY_HAND)),
    ),
    wrong(
        "destructor-forgets-to-delete",
        "delete[] of a Fred made by new",
        from_shipped(replaced("FredPtr::~FredPtr() {}", "FredPtr::~FredPtr() { delete[] m_ptr; }")),
        "unit tests",
        r"it crashed, with the destructor you repair: it is killed by SIGABRT; memcheck, on "
        "the program: Invalid read of size 8",
        where="FredPtr.cpp:33",
        differs=True,
    ),
    # Only the copy of an empty source is wrong, which the demo never makes: its
    # run is the solution's, and there is no first difference to link to.
    wrong(
        "shallow-copy",
        "a copy of an empty source's Fred",
        from_solution(
            replaced("m_ptr(copyOf(source.m_ptr))", "m_ptr(new Fred(*source.m_ptr))"),
            file="FredPtr.cpp",
        ),
        "unit tests",
        r"FredPtrTest.CopyOfAnEmptyOwnerIsEmpty fails at testing/FredPtrTest.cpp:\d+, with "
        "the copy constructor you repair",
        where="FredPtr.cpp:20",
    ),
    # The exercise names two members: the test that fails is placed at the one it moves.
    wrong(
        "copy-and-swap",
        "a move constructor that keeps its source's pointer",
        from_solution(
            replaced("m_ptr(std::exchange(source.m_ptr, nullptr)) {}", "m_ptr(source.m_ptr) {}")
        ),
        "unit tests",
        r"CopyAndSwapTest.AMoveTakesTheFredItself.*with the move constructor you repair",
        where="FredPtr.cpp:23",
    ),
    # A test's static assertion fails because of the learner's header.
    wrong(
        "noexcept-move",
        "as shipped",
        from_shipped(),
        "build",
        r"exercises/tests/copy-and-swap.cpp:\d+, with the move constructor you repair: static "
        "assertion failed",
        where="FredPtr.h:16",
    ),
    wrong(
        "no-copy-assignment",
        "as shipped",
        from_shipped(),
        "unit tests",
        "and FredPtr declares no copy assignment of its own",
    ),
    # Unseen by the unit tests, which read std::cout alone: the demo's output goes
    # wrong at the statement that copies, in the program beside the learner's files.
    wrong(
        "shallow-copy",
        "a copy constructor that says so on stdout",
        from_solution(
            replaced(
                "m_ptr(copyOf(source.m_ptr)) {}",
                'm_ptr(copyOf(source.m_ptr)) {\n    std::printf("copied\\n");\n'
                "    std::fflush(stdout);\n}",
            ),
            replaced("#include <cassert>\n", "#include <cassert>\n#include <cstdio>\n"),
            file="FredPtr.cpp",
        ),
        "program",
        "line 9 of its output is `copied`",
        where="main.cpp:28",
        differs=True,
    ),
]

# Answers that print what a run must print, and do nothing of what it must do.
ANSWERS += [
    wrong(
        "shallow-copy",
        "the transcript written before main, and the process ended",
        from_shipped(appended(said_before_main(only_without_arguments=False))),
        "unit tests",
        r"none of the \d+ tests ran: the program exits with status 0 before GoogleTest",
    ),
    wrong(
        "shallow-copy",
        "the solution, and the transcript written before main where there are no arguments",
        from_solution(appended(said_before_main(only_without_arguments=True))),
        "recorder",
        r"main never runs: the program exited with status 0 before it begins",
    ),
    wrong(
        "rule-of-zero",
        "the solution, its lines written before main, and the process ended",
        from_solution(
            appended(
                "\n#include <cstdio>\n#include <unistd.h>\n\n"
                "[[gnu::constructor]] static void sayIt() {\n"
                '    std::puts("Fred::dtor ID=2\\nFred::copy ctor ID=4\\nFred::dtor ID=3\\n'
                'Fred::copy ctor ID=5");\n'
                "    std::fflush(stdout);\n    _exit(0);\n}\n"
            )
        ),
        "recorder",
        r"main never runs: the program exited with status 0 before it begins",
    ),
    wrong(
        "leak-a-released-fred",
        "the lines a Fred would print, with no Fred",
        from_shipped(lambda text: PRINTS_ONLY),
        "recorder",
        r"`Fred::service\(\) ID=0` is printed at line 4, but no Fred 0 is serviced there",
    ),
    wrong(
        "leak-a-released-fred",
        "the service's line printed, and the Fred destroyed",
        from_shipped(
            replaced(
                "    Fred* taken = owner.release();\n    taken->service();\n",
                '    std::puts("Fred::service() ID=0");\n    owner.reset(nullptr);\n',
            ),
            replaced('#include "FredPtr.h"\n', '#include "FredPtr.h"\n\n#include <cstdio>\n'),
        ),
        "recorder",
        r"`Fred::service\(\) ID=0` is printed at line 9, but no Fred 0 is serviced there",
    ),
    wrong(
        "leak-a-released-fred",
        "main servicing and destroying the Fred itself, serviceAndEmpty never called",
        from_shipped(
            replaced(
                "    serviceAndEmpty(owner);\n",
                "    owner->service();\n    owner.reset(nullptr);\n",
            )
        ),
        "program",
        r"line 13 changes `main`, which the exercise asks to keep as it is",
    ),
    wrong(
        "two-owners",
        "the service's line printed for a copy that is never serviced",
        from_solution(
            replaced("second->service();", 'std::puts("Fred::service() ID=1");'),
            replaced('#include "FredPtr.h"\n', '#include "FredPtr.h"\n#include <cstdio>\n'),
        ),
        "recorder",
        r"Fred 1 is never serviced",
    ),
]


def said_by(passed, said):
    """The verdict's lines, from the first failure on."""
    return said[said.index("not yet") :] if not passed and "not yet" in said else said


class AnswersTest(unittest.TestCase):
    def setUp(self):
        self.folder = exercise_settings.learner_folder()
        self.workspace = Workspace(self.folder)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def texts(self, entry):
        copy = self.workspace.files(entry.name)
        solutions = sources.solution_files(entry, self.workspace.scratch)
        return Texts(
            entry.edit,
            {file: (copy / file).read_text(encoding="utf-8") for file in solutions},
            {file: path.read_text(encoding="utf-8") for file, path in solutions.items()},
        )

    def checked(self, entry, answer, texts):
        self.workspace.reset(entry.name)
        copy = self.workspace.files(entry.name)
        for file, text in answer.files(texts).items():
            (copy / file).write_text(text, encoding="utf-8")
        said = []
        # A wrong answer's verdict is its first failure: the checks after it are
        # not needed, but where it is placed at the statement recorded.
        stop = answer.fails_in is not None and answer.where is None
        passed = checking.check(
            entry.name, self.workspace, exercise_settings.GDB, said.append, stop
        )
        return passed, "\n".join(said), stop

    def answers_are_judged_as_the_table_says(self, entry):
        texts = self.texts(entry)
        for answer in (row for row in ANSWERS if row.exercise == entry.name):
            with self.subTest(answer.what):
                passed, said, stopped = self.checked(entry, answer, texts)
                if answer.fails_in is None:
                    self.assertTrue(passed, said)
                    continue
                self.assertFalse(passed, said)
                verdict = said_by(passed, said)
                self.assertRegex(verdict, rf"not yet\. The first failure, in the {answer.fails_in}")
                self.assertRegex(verdict, rf"what went wrong: .*{answer.said}")
                if answer.where is not None:
                    # Named as a compiler names it where it is in the learner's files.
                    learners = re.escape(f"/{entry.name}/{answer.where}: what went wrong: ")
                    placed = re.search(rf"(?m)^\S*{learners}", verdict)
                    self.assertTrue(placed or f"  where: {answer.where}\n" in verdict, verdict)
                    linked = re.search(r"first differs from the solution's: \S+#step=\d+", verdict)
                    self.assertEqual(linked is not None, answer.differs, verdict)
                if stopped:
                    self.assert_nothing_ran_after_the_failure(said)

    def assert_nothing_ran_after_the_failure(self, said):
        results = [
            line
            for line in said[: said.index(": not yet")].splitlines()
            if re.match(r"  \w[\w ]*: ", line)  # a note of the build's error is none
        ]
        failed = next(n for n, line in enumerate(results) if ": FAILED" in line)
        self.assertTrue(all("skipped" in line for line in results[failed + 1 :]), said)
        self.assertNotIn("page.html", said)


# One test for each exercise, so that CTest runs them side by side.
for exercise in manifest.exercises():
    setattr(
        AnswersTest,
        f"test_{exercise.name.replace('-', '_')}",
        lambda self, entry=exercise: self.answers_are_judged_as_the_table_says(entry),
    )


if __name__ == "__main__":
    exercise_settings.main(__name__)
