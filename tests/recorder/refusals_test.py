"""What the recorder refuses before it records, on a fake program."""

import os
import tempfile
import unittest

from fredptr.recording.refusals import Refused, check


class Program:
    """A program as check asks about it; each answer can be changed."""

    def __init__(self, source, built, **answers):
        self.answers = {
            "path": built,
            "architecture": "i386:x86-64",
            "main_source": source,
            "has_fred_code": True,
            "has_symbols": True,
            "has_fred_type": True,
            "producer": "GNU C++17 12.2.0 -mtune=generic -march=x86-64 -g -O0",
            **answers,
        }

    def __getattr__(self, name):
        return lambda: self.answers[name]


class RefusalTest(unittest.TestCase):
    def test_each_refusal_says_why(self):
        with tempfile.NamedTemporaryFile(
            "w", suffix=".cpp"
        ) as source, tempfile.NamedTemporaryFile() as built:
            source.write("int main() {}\n")
            source.flush()
            os.utime(built.name)  # built after its source
            # (what is wrong, the program's answers, words of the refusal)
            cases = [
                ("another architecture", {"architecture": "aarch64"}, "built for aarch64"),
                ("no debug information", {"main_source": None}, "no debug information"),
                ("stripped", {"main_source": None, "has_symbols": False}, "stripped"),
                ("not this project's", {"main_source": None, "has_fred_code": False}, "no Fred"),
                ("no Fred type", {"has_fred_type": False}, "no Fred"),
                ("a missing source", {"main_source": "/nowhere/main.cpp"}, "cannot find"),
                ("optimised", {"producer": "GNU C++17 12.2.0 -g -O2"}, r"optimisation \(-O2\)"),
                ("the last -O wins", {"producer": "GNU C++17 12.2.0 -g -O0 -Og"}, "-Og"),
                ("clang", {"producer": "clang version 14.0.6"}, "built by clang, not g\\+\\+"),
                ("too little debug information", {"producer": "GNU C++17 12.2.0 -g1 -O0"}, "-g1"),
                (
                    "a source newer than the program",
                    {"path": "/bin/sh"},
                    "newer than the program",
                ),
            ]
            for name, answers, words in cases:
                with self.subTest(name):
                    with self.assertRaisesRegex(Refused, words):
                        check(Program(source.name, built.name, **answers), "x86-64 (rdi, rsi, rbp)")
            # The last -O and -g given are the ones in force.
            later = {"producer": "GNU C++17 12.2.0 -O2 -g1 -O0 -g"}
            self.assertEqual(
                check(Program(source.name, built.name, **later), "x86-64"), source.name
            )


if __name__ == "__main__":
    unittest.main()
