"""The recorder's reading of a source file: statements, their extents and notes,
apart from what comments and literals hold."""

import unittest

from fredptr.recording import source


def extents(text):
    """Each statement's (first, last) lines, in order, for the lines with code."""
    lexed = source.lines(text)
    found = source.statements(lexed)
    return sorted({found[number] for number, line in enumerate(lexed, 1) if line.code})


class StatementTest(unittest.TestCase):
    # (what it shows, source, the statements' extents)
    CASES = [
        ("one statement a line", "a();\nb();", [(1, 1), (2, 2)]),
        ("two statements on one line", "a(); b();\nc();", [(1, 1), (2, 2)]),
        ("open brackets go on", "f(1,\n  2);\ng();", [(1, 2), (3, 3)]),
        ("a line ending in an operator goes on", "int x = 1 +\n  2;\ng();", [(1, 2), (3, 3)]),
        (
            "a block comment ending a line is no operator",
            "/* Make an owner\n * of one. */\nFredPtr a(new Fred);\ng();",
            [(3, 3), (4, 4)],
        ),
        ("code after a block comment's end", "/* one\n two */ a();\nb();", [(2, 2), (3, 3)]),
        ("a bracket in a line comment", "a(); // (see below\nb();", [(1, 1), (2, 2)]),
        ("a bracket in a comment-only line", "// f(x\na();\nb();", [(2, 2), (3, 3)]),
        ("a bracket in a block comment", "a(); /* ( [ */\nb();", [(1, 1), (2, 2)]),
        ("an operator in a comment", "a(); // then +\nb();", [(1, 1), (2, 2)]),
        ("brackets and comments in a string", 's("(//");\nb();', [(1, 1), (2, 2)]),
        ("an escaped quote in a string", 's("\\")(");\nb();', [(1, 1), (2, 2)]),
        ("a bracket in a character", "c('(');\nb();", [(1, 1), (2, 2)]),
        (
            "digit separators are no characters",
            "int n = 1'000;\nc('(');\nb();",
            [(1, 1), (2, 2), (3, 3)],
        ),
        ("a raw string over lines", 's(R"x(\n ( // not a comment\n)x");\nb();', [(1, 3), (4, 4)]),
        ("a raw string's quote and bracket", 's(R"(")(")");\nb();', [(1, 1), (2, 2)]),
        ("a preprocessor line is its own", "#include <new>\na();", [(1, 1), (2, 2)]),
    ]

    def test_extents(self):
        for name, text, expected in self.CASES:
            with self.subTest(name):
                self.assertEqual(extents(text), expected)


class NoteTest(unittest.TestCase):
    # (what it shows, source, first and last line, the code and the note)
    CASES = [
        ("the comment beside it", "a(); // note", (1, 1), ("a();", "note")),
        ("no comment", "a();", (1, 1), ("a();", "")),
        (
            "carried on at the same column",
            "a(); // one\n     // two\nb(); // three",
            (1, 1),
            ("a();", "one two"),
        ),
        (
            "a comment at another column is the next statement's",
            "a(); // one\n// about b\nb();",
            (1, 1),
            ("a();", "one"),
        ),
        (
            "over several lines",
            "f(1, // one\n  2); // two",
            (1, 2),
            ("f(1, 2);", "one two"),
        ),
        ("a block comment is no note", "a(); /* aside */", (1, 1), ("a();", "")),
        ("a string keeps its slashes", 's("//"); // n', (1, 1), ('s("//");', "n")),
    ]

    def test_notes(self):
        for name, text, (first, last), expected in self.CASES:
            with self.subTest(name):
                self.assertEqual(source.statement(source.lines(text), first, last), expected)


class ClosingBraceTest(unittest.TestCase):
    def test_braces_in_comments_and_strings_are_not_counted(self):
        text = 'void f() {\n  s("}"); // }\n  /* } */\n  if (x) {\n  }\n}\nint g() { return 1; }'
        lexed = source.lines(text)
        self.assertEqual(source.closing_brace(lexed, 1), 6)
        self.assertEqual(source.closing_brace(lexed, 7), 7)


if __name__ == "__main__":
    unittest.main()
