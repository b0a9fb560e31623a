#!/usr/bin/env python3
"""The numbers the README and docs/ give of the transcript are the golden
transcript's: its length in lines and bytes, and where the program waits.

Run by CTest as docs.transcript_facts; it reads files only.
"""

import re
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
GOLDEN = (ROOT / "tests" / "golden" / "transcript.txt").read_bytes()
NUMBERS = {"three": 3}


def number(text):
    return NUMBERS.get(text) or int(text)


class TranscriptFactsTest(unittest.TestCase):
    def facts(self):
        """What the text must say, worked out from the transcript: each claim's
        pattern, with the number it must hold."""
        lines = GOLDEN.splitlines()
        prompt = next(
            index for index, line in enumerate(lines, 1) if line and not line.startswith(b"Fred::")
        )
        return [
            ("README.md", r"the whole transcript, (\d+) lines", len(lines)),
            ("README.md", r"Lines 1 to (\d+)\s+are on the screen before the program waits", prompt),
            ("README.md", r"the last (\w+) follow once a line", len(lines) - prompt),
            ("README.md", r"the screen\s+shows (\d+) lines", len(lines) + 1),
            ("docs/development.md", r"writing (\d+) lines and reading one", len(lines)),
            ("docs/edges.md", r"whole transcript is (\d+) bytes", len(GOLDEN)),
        ]

    def test_the_docs_give_the_transcripts_numbers(self):
        for name, pattern, expected in self.facts():
            with self.subTest(f"{name}: {pattern}"):
                text = (ROOT / name).read_text(encoding="utf-8")
                match = re.search(pattern, text)
                self.assertIsNotNone(match, f"{name} no longer says this")
                self.assertEqual(number(match[1]), expected)


if __name__ == "__main__":
    unittest.main()
