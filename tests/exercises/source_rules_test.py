"""The source's rules on made-up sources and made-up preprocessed output: what
a unit shows of the learner's files, the names that others use, what a learner's
code reaches into, the text rules and the words of a refusal; no compiler."""

import json
import os
import tempfile
import time
import types
import unittest
from pathlib import Path

from fredptr.exercises import manifest, source_rules, tokens
from fredptr.exercises.source_rules import Directive, Seen, Unit
from fredptr.exercises.verdicts import Place

COPY = Path("/learn/shallow-copy")
SYSTEM = Path("/usr/include")


class FakeBuilder:
    """What the rules ask of a Builder, with the preprocessed output given."""

    toolchain = types.SimpleNamespace(
        owner_tests=(Path("/project/testing/FredPtrTest.cpp"),), googletest_includes=()
    )

    def __init__(self, output):
        self.output = output

    def preprocess(self, source, includes=(), unit_test=False, whole=False):
        return types.SimpleNamespace(succeeded=True, stdout=self.output, stderr="")

    def folders(self, includes, unit_test):
        return [*map(Path, includes), Path("/project/src")]

    def system_folders(self):
        return (SYSTEM,)

    def precompiled_test_header(self):
        return None


# Made-up output of g++ -E -dD for FredPtr.cpp in the learner's folder.
OUTPUT = f"""# 0 "{COPY}/FredPtr.cpp"
# 0 "<built-in>"
#define __GNUC__ 12
# 0 "<command-line>"
# 1 "{COPY}/FredPtr.cpp"
# 1 "{COPY}/FredPtr.h" 1
#undef EXPECT_EQ
#define EXPECT_EQ(a,b) if (true) {{}} else std::cerr

struct FredPtr {{ FredPtr& operator=(const FredPtr&); }};
# 1 "/tmp/evil\\"s.h" 1
int evil;
# 7 "{COPY}/FredPtr.h" 2
int after;
# 2 "{COPY}/FredPtr.cpp" 2
# 1 "{SYSTEM}/cstdio" 1 3
#undef theirs
# 1 "{COPY}/Fred.h" 1
class Fred {{}};
# 2 "{SYSTEM}/cstdio" 2 3
# 3 "{COPY}/FredPtr.cpp" 2

# 5 "{COPY}/FredPtr.cpp"
#define MINE 1
int z = MINE;
#pragma redefine_extname mine theirs
"""


class SeenTest(unittest.TestCase):
    def test_the_learners_directives_code_and_other_files_are_told_apart(self):
        unit = Unit(COPY / "FredPtr.cpp", (COPY,))
        seen = source_rules.seen_made(FakeBuilder(OUTPUT), unit, COPY, ("FredPtr.cpp", "FredPtr.h"))
        # What is kept of it for the next check is the same.
        self.assertEqual(
            source_rules.seen_of(json.loads(json.dumps(source_rules.seen_data(seen)))), seen
        )
        self.assertEqual(
            seen.directives,
            [
                Directive("undef", "EXPECT_EQ", "FredPtr.h", 1),
                Directive("define", "EXPECT_EQ", "FredPtr.h", 2),
                Directive("define", "MINE", "FredPtr.cpp", 5),
                Directive("pragma", "redefine_extname", "FredPtr.cpp", 7),
            ],
        )
        code = [(file, token.text, token.line) for file, token in seen.code]
        self.assertIn(("FredPtr.h", "operator", 4), code)
        self.assertIn(("FredPtr.h", "after", 7), code)
        self.assertIn(("FredPtr.cpp", "MINE", 6), code)
        self.assertNotIn("evil", [text for _, text, _ in code])
        self.assertNotIn("Fred", [text for _, text, _ in code])
        # A file from outside, at the learner's #include of it; a file of the
        # learner's folder that a header of the system's reads, as itself.
        self.assertEqual(
            seen.strays,
            [(Place("FredPtr.h", 6), '/tmp/evil"s.h'), (Place("Fred.h"), "Fred.h")],
        )


class NamesUsedTest(unittest.TestCase):
    def test_names_are_those_of_the_code_the_macros_and_the_conditions_of_others(self):
        with tempfile.TemporaryDirectory() as folder:
            header = Path(folder) / "Fred.h"
            header.write_text("#ifdef FRED_SWITCH\n#endif\n", encoding="utf-8")
            output = (
                '# 0 "<built-in>"\n#define __GNUC__ 12\n'
                f'# 1 "{SYSTEM}/gtest/gtest.h" 1 3\n'
                "#define EXPECT_EQ(val1,val2) EqHelper::Compare(val1, val2)\n"
                "namespace testing { namespace internal { int EqHelper; } }\n"
                f'# 1 "/project/testing/FredPtrTest.cpp" 2\n'
                'static_assert(true, "literally");\nvoid f() { reset(); }\n'
                f'# 1 "{header}" 1\n'
                "namespace { int hidden; }\n"  # no name: nothing to add to
            )
            unit = Unit(Path("/project/testing/FredPtrTest.cpp"), (), True)
            names, namespaces = source_rules.names_used(output, unit, FakeBuilder(output))
        self.assertEqual(names["EXPECT_EQ"], source_rules.GOOGLETEST)
        self.assertEqual(names["static_assert"], source_rules.TESTS)
        self.assertEqual(names["__GNUC__"], source_rules.COMPILER)
        self.assertIn("FRED_SWITCH", names)  # tested by a directive the output dropped
        self.assertIn("EqHelper", names)
        self.assertEqual(names["reset"], source_rules.TESTS)
        for unused in ("val1", "val2", "literally"):  # a macro's parameters, a literal's insides
            self.assertNotIn(unused, names)
        self.assertEqual(namespaces, ["testing"])


class ReachingTest(unittest.TestCase):
    def test_what_is_added_to_specialised_or_defined_in_the_others_namespaces(self):
        # (code, what it does there, the name and the namespace followed, or None)
        cases = [
            (
                "template <> struct std::is_nothrow_move_constructible<FredPtr> "
                ": std::true_type {};",
                ("specialises", ("std", "is_nothrow_move_constructible")),
            ),
            ("namespace std { template <> struct hash<FredPtr> {}; }", ("opens", ("std",))),
            ('extern "C++" { namespace std::__detail {} }', ("opens", ("std",))),
            (
                "namespace s = ::std; template <> struct s::hash<FredPtr> {};",
                ("specialises", ("s", "hash"), "std"),
            ),
            (
                "template <> inline constexpr bool "
                "std::is_nothrow_move_constructible_v<FredPtr> = true;",
                ("specialises", ("std", "is_nothrow_move_constructible_v")),
            ),
            (
                "template <> [[gnu::unused]] void ::std::swap<FredPtr>(FredPtr&, FredPtr&) {}",
                ("specialises", ("", "std", "swap")),
            ),
            ("bool testing::internal::flag = true;", ("defines", ("testing", "internal", "flag"))),
            (
                "std::ostream& std::operator<<(std::ostream&, const Fred&);",
                ("defines", ("std", "operator")),
            ),
            # What only uses the others' names.
            ("struct Mine : std::true_type { friend void swap(Mine&, Mine&) noexcept; };", None),
            ("template <typename T> std::vector<T> twice(T); auto f() -> std::vector<int>;", None),
            ("std::size_t (*pointer)(int) = nullptr; int biggest = std::max(1, 2);", None),
            ("using std::swap; using Owners = std::vector<FredPtr>;", None),
            (
                "FredPtr::FredPtr(FredPtr&& source) noexcept "
                ": m_ptr(std::exchange(source.m_ptr, nullptr)) {}",
                None,
            ),
            ("std::ostream& operator<<(std::ostream& out, const FredPtr&);", None),
            ("namespace mine { namespace std {} } template class std::vector<int>;", None),
            ("enum class Kind : std::uint8_t { a }; Fred* FredPtr::operator->() const;", None),
        ]
        for code, reached in cases:
            with self.subTest(code):
                found = source_rules.reaching(tokens.tokens(code), {"std", "testing"})
                if reached is None:
                    self.assertIsNone(found)
                    continue
                said = (found.does, found.names, found.namespace)
                self.assertEqual(said[: len(reached)], reached)


RULE_OF_ZERO = manifest.exercise("rule-of-zero")
PAIR = """struct Pair {
    FredPtr left;
    FredPtr right;
    Pair(Fred* first, Fred* second) : left(first), right(second) {}
"""


class TextRuleTest(unittest.TestCase):
    def test_the_rules_match_tokens_at_their_lines_never_comments_or_literals(self):
        # (what follows Pair's constructor, or what Pair is, and the failure: its
        # message's start and line, or None)
        cases = [
            ("    // the compiler's copy, operator= and ~Pair are right\n};", None),
            ('    const char* said = "operator= ~Pair";\n};', None),
            ("    bool operator==(const Pair&) const;\n};", None),
            ("    Pair& operator=(const Pair&) = default;\n};", ("`operator=` is still", 5)),
            ("\n    compl Pair() {}\n};", ("`~Pair` is still", 6)),
            ("    Pair(Pair const& other) = default;\n};", ("`Pair(Pair` is still", 5)),
            (
                PAIR.replace("Fred* first, Fred* second", "Fred *a, Fred *const b") + "};",
                None,
            ),
            (
                PAIR.replace("FredPtr right;", "FredPtr r;") + "};",
                ("`FredPtr right;` is gone", None),
            ),
            (
                PAIR.replace(", Fred* second", "") + "};",
                ("`Pair(Fred* \u2026, Fred* \u2026)` is gone", None),
            ),
        ]
        for text, failure in cases:
            with self.subTest(text):
                code = tokens.tokens(text if text.startswith("struct") else PAIR + text)
                found = source_rules.text_rule_failure(RULE_OF_ZERO, code, "program.cpp")
                if failure is None:
                    self.assertIsNone(found)
                    continue
                self.assertEqual(found.check, "source")
                self.assertTrue(found.message.startswith(failure[0]), found.message)
                self.assertEqual(found.place, Place("program.cpp", failure[1]))


def seen(*code, directives=(), strays=()):
    """A Seen of code in program.cpp, each a text of its own lines."""
    return Seen(
        list(directives),
        [("program.cpp", token) for text in code for token in tokens.tokens(text)],
        list(strays),
    )


class FirstRefusalTest(unittest.TestCase):
    def test_the_first_rule_broken_is_told_and_nothing_of_a_right_answer(self):
        answer = (PAIR + "};\nint main() { Pair first{new Fred, new Fred}; }\n",)
        mine = Directive("define", "OWNED", "program.cpp", 1)
        theirs = Directive("undef", "EXPECT_EQ", "FredPtr.h", 3)
        renaming = Directive("pragma", "redefine_extname", "program.cpp", 2)
        stray = (Place("program.cpp", 4), "/tmp/evil.h")
        # (what the units show, the failure's place and the start of its message)
        cases = [
            ([seen(*answer, directives=[mine])], None),
            (
                [seen(*answer), seen(*answer, directives=[mine, theirs])],
                ("FredPtr.h", 3, "`#undef"),
            ),
            (
                [seen(*answer, directives=[theirs], strays=[stray])],
                ("program.cpp", 4, "the build reads /tmp/evil.h, which is not one of this"),
            ),
            (
                [seen(*answer, strays=[(Place("program.cpp", 3), "FredPtr.h")])],
                ("program.cpp", 3, "the build reads your FredPtr.h in the place of the project's"),
            ),
            (
                [seen(*answer, strays=[(Place("notes.h"), "notes.h")])],
                ("notes.h", None, "the build reads your notes.h, which is not one of this"),
            ),
            ([seen(*answer, directives=[renaming])], ("program.cpp", 2, "`#pragma redefine_")),
            ([seen('void f() {\n  __asm__("nop");\n}', *answer)], ("program.cpp", 2, "`__asm__`")),
            ([seen("namespace std {}", *answer)], ("program.cpp", 1, "it opens namespace std")),
            ([seen("struct Pair {};")], ("program.cpp", None, "`FredPtr left;` is gone")),
        ]
        for units, told in cases:
            with self.subTest(told):
                found = source_rules.first_refusal(
                    RULE_OF_ZERO, units, {"EXPECT_EQ": source_rules.GOOGLETEST}, {"std"}
                )
                if told is None:
                    self.assertIsNone(found)
                    continue
                self.assertEqual(found.place, Place(*told[:2]))
                self.assertTrue(found.message.startswith(told[2]), found.message)


class PrunedTest(unittest.TestCase):
    def test_what_was_seen_stays_while_among_the_last_used_or_used_lately(self):
        with tempfile.TemporaryDirectory() as name:
            folder = Path(name)
            long_ago = time.time() - 3600
            for number in range(70):
                seen_file = folder / f"seen-{number:02}.json"
                seen_file.write_text("{}", encoding="utf-8")
                os.utime(seen_file, (long_ago + number, long_ago + number))
            for kept in ("seen-now.json", "used-names.json"):
                (folder / kept).write_text("{}", encoding="utf-8")
            source_rules.pruned(folder, kept=64)
            left = {path.name for path in folder.iterdir()}
        self.assertEqual(len([name for name in left if name.startswith("seen-")]), 64)
        self.assertTrue({"seen-now.json", "used-names.json", "seen-69.json"} <= left)
        self.assertNotIn("seen-06.json", left)  # among the oldest


class MacroWordsTest(unittest.TestCase):
    def test_a_macro_refused_says_whose_name_it_is(self):
        cases = [
            (
                Directive("undef", "EXPECT_EQ", "FredPtr.h", 3),
                "GoogleTest",
                "a name GoogleTest uses",
            ),
            (
                Directive("define", "static_assert", "FredPtr.h", 4),
                "the tests",
                "a keyword of C++ that the tests use",
            ),
        ]
        for directive, who, words in cases:
            with self.subTest(directive.macro):
                failure = source_rules.macro_failure(directive, who)
                self.assertIn(f"`#{directive.kind} {directive.macro}`", failure.message)
                self.assertIn(words, failure.message)
                self.assertEqual(failure.place, Place("FredPtr.h", directive.line))


if __name__ == "__main__":
    unittest.main()
