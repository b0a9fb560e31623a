"""C++ as the compiler reads it, and g++'s preprocessed output read back into the
files and lines it came from; no compiler."""

import unittest

from fredptr.exercises import tokens


def texts(code):
    return [token.text for token in code]


class TokensTest(unittest.TestCase):
    def test_tokens_are_read_as_the_compiler_reads_them(self):
        # (source, its tokens' texts, the line of its last token)
        cases = [
            ("a // operator=\nb", ["a", "b"], 2),
            ("a /* ~Pair\n */ b", ["a", "b"], 2),
            ("f(\"operator=\", '=')", ["f", "(", '"operator="', ",", "'='", ")"], 1),
            ('R"x(a )" b)x" c', ['R"x(a )" b)x"', "c"], 1),
            ("1'000 + .5e-3", ["1'000", "+", ".5e-3"], 1),
            ("compl Pair() bitand not_eq", ["~", "Pair", "(", ")", "&", "!="], 1),
            ("<% a<:1:> %> %:", ["{", "a", "[", "1", "]", "}", "#"], 1),
            (
                "std::vector<::Fred> a<::>",  # "<::" is "<" "::" but before ":" or ">"
                ["std", "::", "vector", "<", "::", "Fred", ">", "a", "[", "]"],
                1,
            ),
            ("oper\\\nator\nx", ["operator", "x"], 3),  # spliced, and the next line kept
            ("a >>= b ->* c <=> d", ["a", ">>=", "b", "->*", "c", "<=>", "d"], 1),
        ]
        for text, expected, last_line in cases:
            with self.subTest(text):
                found = tokens.tokens(text)
                self.assertEqual(texts(found), expected)
                self.assertEqual(found[-1].line, last_line)
        self.assertEqual([token.matched for token in tokens.tokens("\"x\" 'y'")], ['""', "''"])

    def test_a_directive_is_a_hash_first_on_its_line_however_written(self):
        text = (
            "#define A 1\n"  # 1
            "int x; # line 5\n"  # 2: not first on its line
            "/* a comment\n   over lines */ # line 9\n"  # 4: the comment is one space
            "  %: li\\\nne 7\n"  # 5: a digraph, spliced
            '# 12 "elsewhere.h"\n'  # 7: a line marker of GNU's
            "x; /*\n*/ # undef A\n"  # 9: after code, with a comment between
        )
        self.assertEqual(
            tokens.directives(text), [("define", 1), ("line", 4), ("line", 5), ("12", 7)]
        )


class PartsTest(unittest.TestCase):
    def test_each_part_is_placed_in_its_file_and_line(self):
        output = (
            '# 0 "/learn/x/FredPtr.cpp"\n# 0 "<built-in>"\n#define __GNUC__ 12\n'
            '# 1 "/learn/x/FredPtr.cpp"\n# 1 "/learn/x/FredPtr.h" 1\nint a;\n\nint b;\n'
            '# 1 "/tmp/evil\\"s \u00e9.h" 1 3\nint c;\n'
            '# 3 "/learn/x/FredPtr.h" 2\n# 7 "/learn/x/FredPtr.h"\nint d;\n'
        )
        placed = [(part.file, part.line, part.flags, part.text) for part in tokens.parts(output)]
        self.assertEqual(
            placed,
            [
                ("<built-in>", 0, (), "#define __GNUC__ 12\n"),
                ("/learn/x/FredPtr.h", 1, (1,), "int a;\n\nint b;\n"),
                ('/tmp/evil"s \u00e9.h', 1, (1, 3), "int c;\n"),
                ("/learn/x/FredPtr.h", 3, (2,), ""),
                ("/learn/x/FredPtr.h", 7, (), "int d;\n"),
            ],
        )
        self.assertEqual(
            [token.line for token in tokens.tokens(placed[1][3], 1)], [1, 1, 1, 3, 3, 3]
        )
        self.assertIsNone(tokens.resolved("<built-in>"))


if __name__ == "__main__":
    unittest.main()
