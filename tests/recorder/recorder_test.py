"""What the recorder refuses before it records, on a fake program."""

import tempfile
import unittest

from recording.recorder import Recorder, Refused


class Program:
    """A program as check_program asks about it; each answer can be changed."""

    def __init__(self, source, **answers):
        self.answers = {
            "architecture": "i386:x86-64",
            "main_source": source,
            "has_fred_code": True,
            "has_fred_type": True,
            "producer": "GNU C++17 12.2.0 -mtune=generic -march=x86-64 -g -O0",
            **answers,
        }

    def __getattr__(self, name):
        return lambda: self.answers[name]


class RefusalTest(unittest.TestCase):
    def test_each_refusal_says_why(self):
        with tempfile.NamedTemporaryFile("w", suffix=".cpp") as source:
            source.write("int main() {}\n")
            source.flush()
            # (what is wrong, the program's answers, words of the refusal)
            cases = [
                ("another architecture", {"architecture": "aarch64"}, "built for aarch64"),
                ("no debug information", {"main_source": None}, "no debug information"),
                ("not this project's", {"main_source": None, "has_fred_code": False}, "no Fred"),
                ("no Fred type", {"has_fred_type": False}, "no Fred"),
                ("a missing source", {"main_source": "/nowhere/main.cpp"}, "cannot find"),
                ("optimised", {"producer": "GNU C++17 12.2.0 -g -O2"}, "optimisation"),
            ]
            for name, answers, words in cases:
                with self.subTest(name):
                    recording = Recorder(Program(source.name, **answers), "/tmp", 10)
                    with self.assertRaisesRegex(Refused, words):
                        recording.check_program("x86-64 (rdi, rsi, rbp)")
            Recorder(Program(source.name), "/tmp", 10).check_program("x86-64")


if __name__ == "__main__":
    unittest.main()
