"""Each view of a record, drawn from a raw record written by hand: the words, the
terminal table, the Markdown table, the picture and the page."""

import json
import re
import unittest
import xml.etree.ElementTree as ElementTree
from html import unescape
from pathlib import Path

from raw import raw, small_program
from fredptr.recording import markdown, page, picture, record, terminal, vocabulary


class VocabularyTest(unittest.TestCase):
    def test_a_state_in_each_length(self):
        dangling = {"state": "dangling", "fred": 2}
        self.assertEqual(
            [vocabulary.state(dangling, length) for length in ("mark", "short", "long")],
            ["2", "dangling (Fred 2)", "dangling: Fred 2 was destroyed"],
        )

    def test_every_ending(self):
        cases = [
            ({"how": "exited", "status": 0}, "exited with status 0"),
            ({"how": "signal", "signal": "SIGABRT", "message": "boom"}, "ended by SIGABRT: boom"),
            ({"how": "signal", "signal": "SIGSEGV", "message": ""}, "ended by SIGSEGV"),
            ({"how": "step limit", "steps": 5, "unfinished": False}, "stopped after 5 steps"),
            (
                {"how": "step limit", "steps": 5, "unfinished": True},
                "stopped in step 5, which did not end",
            ),
            (
                {"how": "recorder failure", "steps": 3, "message": "MemoryError: at 0x0"},
                "not recorded past step 3: the recorder failed (MemoryError: at 0x0)",
            ),
        ]
        for ended, words in cases:
            with self.subTest(words):
                self.assertEqual(vocabulary.ending(ended), words)

    def test_a_shared_finding_names_both_owners(self):
        found = {"kind": "shared", "step": 0, "fred": 4, "holders": ["a", "b"]}
        self.assertEqual(
            vocabulary.finding(found, {"how": "exited", "status": 0}),
            "Fred 4 has two owners at once: a and b",
        )


class NoStepTest(unittest.TestCase):
    def test_a_program_that_ends_before_main_is_drawn_too(self):
        data = raw([], {}, {"how": "signal", "signal": "SIGSEGV", "message": "", "backtrace": []})
        recorded = record.build(data)
        self.assertIn("0 steps, ended by SIGSEGV", terminal.table(recorded))
        ElementTree.fromstring(picture.svg(recorded))
        self.assertIn('id="record"', page.html(recorded))


class ViewsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.record = record.build(small_program())

    def test_the_terminal_table_shows_changes_printed_lines_and_findings(self):
        table = terminal.table(self.record)
        self.assertTrue(table.startswith("main.cpp: 7 steps, exited with status 0\n"))
        self.assertRegex(
            table, r"\n   4     5  delete raw; +raw: dangling \(Fred 2\) +Fred::dtor ID=2\n"
        )
        self.assertIn("! leak: Fred 3 is still alive and nothing points at it any more", table)
        # A line an owner's end printed stands beside that owner.
        self.assertRegex(
            table, r"q: gone +Fred::dtor ID=1 \(q\)\n +p: gone +Fred::dtor ID=0 \(p\)\n"
        )

    def test_the_markdown_table_marks_what_each_step_changed(self):
        rows = markdown.step_table(self.record).splitlines()
        self.assertEqual(rows[0], "| # | Statement | `p` | `q` | `raw` | Printed | What it shows |")
        self.assertEqual(rows[2].split(" | ")[2:5], ["**Fred 0**", "—", "—"])
        self.assertEqual(rows[6].split(" | ")[2:5], ["Fred 0", "Fred 1", "**Fred 3**"])
        self.assertEqual(rows[8].split(" | ")[2:5], ["**gone**", "**gone**", "**gone**"])

    def test_the_picture_is_one_document_that_says_itself_in_words(self):
        svg = picture.svg(self.record)
        root = ElementTree.fromstring(svg)
        namespace = "{http://www.w3.org/2000/svg}"
        labels = [text.text for text in root.iter(f"{namespace}text")]
        self.assertEqual(
            [label for label in labels if label and label.startswith("Fred ")],
            [f"Fred {n}" for n in range(4)],
        )
        self.assertIn("leak", labels)
        description = root.find(f"{namespace}desc").text
        self.assertIn(
            "Fred 1 is a copy of Fred 0, made at step 2 (FredPtr q(p);), held by q from step 2",
            description,
        )
        self.assertIn(
            "raw: holds Fred 2 from step 3, dangling: Fred 2 was destroyed from step 4", description
        )

    def test_the_page_carries_the_record_and_the_words_as_data(self):
        data = dict(small_program())
        data["source"] = dict(
            data["source"], text="// see <!--<script> and </script><script>alert(1)\n}"
        )
        html = page.html(record.build(data))
        scripts = dict(
            re.findall(
                r'<script type="application/json" id="(\w+)">(.*?)</script>', html, re.DOTALL
            )
        )
        self.assertEqual(json.loads(scripts["words"]), dict(vocabulary.WORDS, note_caption=None))
        self.assertNotIn("<", scripts["record"])
        self.assertEqual(json.loads(scripts["record"])["source"]["text"], data["source"]["text"])


class PageCodeTest(unittest.TestCase):
    """A page, and each run's page inside a page of two runs, carries the page's
    script and style or, written inside the project, links to the one copy of
    them: never both, and never by a link that leads nowhere."""

    @classmethod
    def setUpClass(cls):
        recorded = record.build(small_program())
        cls.pages = {
            "one run": lambda linked_at: page.html(recorded, linked_at=linked_at),
            "two runs": lambda linked_at: page.comparison(
                recorded, recorded, ("left", "right"), linked_at=linked_at
            ),
        }
        cls.code = {path.name: path.read_text(encoding="utf-8") for path in page.CODE.iterdir()}

    @staticmethod
    def documents(html):
        """A page, and the pages of the runs it carries in its frames, with the names
        of the files of code each needs."""
        inner = [unescape(text) for text in re.findall(r'srcdoc="([^"]*)"', html)]
        own = ("compare.js", "compare.css") if inner else ("page.js", "page.css")
        return [(html, own)] + [(text, ("page.js", "page.css")) for text in inner]

    @staticmethod
    def links(html):
        return re.findall(r'<(?:script src|link rel="stylesheet" href)="([^"]+)"', html)

    def test_a_page_alone_carries_its_code_and_links_nothing(self):
        for kind, made in self.pages.items():
            for html, needed in self.documents(made(None)):
                with self.subTest(kind, needs=needed):
                    self.assertEqual(self.links(html), [])
                    for name in needed:
                        self.assertTrue(self.code[name] in html, f"{name} is not in the page")

    def test_a_page_in_the_project_links_its_code_from_where_it_is(self):
        docs = page.CODE.parents[3] / "docs"
        for kind, made in self.pages.items():
            for place in (docs / "ownership.html", docs / "mistakes" / "shallow-copy.html"):
                for html, needed in self.documents(made(place)):
                    with self.subTest(kind, place=place.name, needs=needed):
                        linked = self.links(html)
                        self.assertEqual(sorted(Path(link).name for link in linked), sorted(needed))
                        for link in linked:
                            self.assertFalse(Path(link).is_absolute(), link)
                            self.assertEqual((place.parent / link).resolve().parent, page.CODE)
                        for name, text in self.code.items():
                            self.assertFalse(text in html, f"{name} is in the page")


if __name__ == "__main__":
    unittest.main()
