"""The gallery's manifest: the shipped one loads with an entry for every patch, and
a broken one is refused in words that name the file, the entry and the key."""

import tempfile
import unittest
from pathlib import Path

from fredptr.gallery import manifest
from fredptr.typed_toml import ManifestError

MISTAKE = """
[[mistake]]
name = "shallow-copy"
title = "The copy constructor copies the pointer"
rule = \"\"\"
Two owners of one object both delete it.\"\"\"
memcheck_reports = true
findings = ["shared"]
"""
BEYOND = "".join(
    f'\n[[beyond]]\nname = "{name}"\ntitle = "{name}"\nrule = "r"\n' for name in manifest.BEYOND
)
COSTS = "".join(
    f'\n[[cost]]\nname = "{name}"\ntitle = "{name}"\nguarantee = "g"\n' for name in manifest.COSTS
)


def loaded(text):
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "mistakes.toml"
        path.write_text(text, encoding="utf-8")
        return manifest.load(path)


class ShippedTest(unittest.TestCase):
    def test_it_loads_with_one_entry_for_each_patch(self):
        gallery = manifest.shipped()
        self.assertEqual(manifest.patches(), sorted(entry.name for entry in gallery.mistakes))
        for entry in [*gallery.mistakes, *gallery.beyond.values()]:
            self.assertTrue(entry.title and entry.rule, entry.name)
            self.assertEqual(entry.rule, entry.rule.strip(), entry.name)


class BrokenTest(unittest.TestCase):
    def test_a_minimal_manifest_is_typed(self):
        gallery = loaded(MISTAKE + BEYOND + COSTS)
        entry = gallery.mistake("shallow-copy")
        self.assertEqual(entry.findings, ("shared",))
        self.assertIs(entry.memcheck_reports, True)
        self.assertEqual(entry.rule, "Two owners of one object both delete it.")
        self.assertEqual([cost.name for cost in gallery.costs], list(manifest.COSTS))

    def test_each_fault_is_named_with_its_entry_and_key(self):
        entry = '[[mistake]] "shallow-copy"'
        cases = [
            (
                "a misspelt key",
                MISTAKE.replace("findings", "finding"),
                f'{entry}: unknown key "finding"',
            ),
            (
                "a key left out",
                MISTAKE.replace("memcheck_reports = true\n", ""),
                f'{entry}: missing key "memcheck_reports"',
            ),
            (
                "an entry without its name",
                MISTAKE.replace('name = "shallow-copy"\n', ""),
                '[[mistake]] 1: missing key "name"',
            ),
            (
                "a string for a flag",
                MISTAKE.replace("= true", '= "yes"'),
                f"{entry}: \"memcheck_reports\" is to be true or false, not 'yes'",
            ),
            (
                "a number for a string",
                MISTAKE.replace('title = "The copy constructor copies the pointer"', "title = 1"),
                f'{entry}: "title" is to be a string, not 1',
            ),
            (
                "a string for a list",
                MISTAKE.replace('["shared"]', '"shared"'),
                f"{entry}: \"findings\" is to be a list of strings, not 'shared'",
            ),
            ("a name given twice", MISTAKE + MISTAKE, f"{entry}: the name is given twice"),
            (
                "an unknown table",
                MISTAKE + '[[mistakes]]\nname = "x"\n',
                'unknown table "mistakes"',
            ),
            (
                "a table, not an array",
                MISTAKE.replace("[[mistake]]", "[mistake]"),
                '"mistake" is to be an array of tables, [[mistake]]',
            ),
            ("no mistake", "", "no [[mistake]]"),
            ("not TOML", MISTAKE + "name =\n", "Invalid value"),
        ]
        for what, text, said in cases:
            with self.subTest(what):
                with self.assertRaises(ManifestError) as raised:
                    loaded(text + BEYOND + COSTS)
                self.assertRegex(str(raised.exception), r"mistakes\.toml: ")
                self.assertIn(said, str(raised.exception))

    def test_the_sections_and_costs_are_the_ones_the_gallery_runs(self):
        for what, text, said in [
            ("a section it cannot run", BEYOND.replace("rule-of-zero", "rule-of-one"), "beyond"),
            ("a cost left out", COSTS[: COSTS.rindex("\n[[cost]]")], "cost"),
        ]:
            with self.subTest(what):
                others = {"beyond": COSTS, "cost": BEYOND}[said]
                with self.assertRaisesRegex(ManifestError, rf"the \[\[{said}\]\] entries are"):
                    loaded(MISTAKE + text + others)


if __name__ == "__main__":
    unittest.main()
