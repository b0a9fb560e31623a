#!/usr/bin/env python3
"""Every relative link of the README and docs/*.md reaches a file that exists
and, where it names an anchor, a heading of that file as GitHub anchors it (or
an element's id in an HTML page).

Run by CTest as docs.links; it reads files only.
"""

import re
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
# [text](target) outside code; a target has no spaces and may carry a "title".
LINK = re.compile(r"(?<!`)\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^```.*?^```", re.MULTILINE | re.DOTALL)
CODE = re.compile(r"`[^`\n]*`")


def github_anchor(heading):
    """The anchor GitHub gives a heading: lower case, punctuation but hyphens
    and underscores dropped, each space a hyphen."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def anchors_of(path):
    text = path.read_text(encoding="utf-8")
    if path.suffix == ".md":
        found = set()
        for heading in re.findall(r"^#{1,6} (.+)$", FENCE.sub("", text), re.MULTILINE):
            anchor = github_anchor(heading)
            # A repeated heading takes -1, -2, ... after the first.
            repeated = anchor
            count = 0
            while repeated in found:
                count += 1
                repeated = f"{anchor}-{count}"
            found.add(repeated)
        return found
    return set(re.findall(r"\b(?:id|name)=\"([^\"]+)\"", text))


def links_of(path):
    """(line, target) of each relative link, code spans and blocks left out."""
    text = path.read_text(encoding="utf-8")
    text = FENCE.sub(lambda block: "\n" * block.group().count("\n"), text)
    for number, line in enumerate(text.splitlines(), 1):
        for target in LINK.findall(CODE.sub("", line)):
            if not re.match(r"[a-z][a-z0-9+.-]*:", target):
                yield number, target


def broken(path, root=ROOT):
    """Each link of the page that reaches nothing, as 'FILE:LINE: TARGET', the
    file named from root."""
    for number, target in links_of(path):
        file, _, anchor = target.partition("#")
        reached = (path.parent / file).resolve() if file else path
        where = f"{path.relative_to(root).as_posix()}:{number}: {target}"
        if not reached.exists():
            yield where + " (no such file)"
        elif anchor and reached.is_file() and anchor not in anchors_of(reached):
            yield where + " (no such anchor)"


class GitHubAnchorTest(unittest.TestCase):
    def test_headings_are_anchored_as_github_does(self):
        for heading, anchor in (
            ("Build and test", "build-and-test"),
            (
                "The other answer to the rule of three: `= delete`",
                "the-other-answer-to-the-rule-of-three--delete",
            ),
            (
                "`reset` without the guard: it's `unique_ptr`'s",
                "reset-without-the-guard-its-unique_ptrs",
            ),
        ):
            self.assertEqual(github_anchor(heading), anchor)


class LinksTest(unittest.TestCase):
    def test_every_relative_link_reaches_its_file_and_anchor(self):
        found = [problem for page in PAGES for problem in broken(page)]
        self.assertEqual(found, [])

    def test_a_broken_link_is_found(self):
        # The check itself must see a wrong anchor and a missing file, and skip code.
        with tempfile.TemporaryDirectory() as folder:
            page = Path(folder) / "page.md"
            page.write_text(
                "# A heading\n[ok](#a-heading) [bad](#a-headin) [gone](missing.md)\n"
                "`[in code](#nowhere)`\n```\n[in a block](#nowhere)\n```\n",
                encoding="utf-8",
            )
            self.assertEqual(
                list(broken(page, Path(folder))),
                ["page.md:2: #a-headin (no such anchor)", "page.md:2: missing.md (no such file)"],
            )


if __name__ == "__main__":
    unittest.main()
