"""The exercises' manifest: the shipped one loads, and a manifest the schema does
not allow is refused, naming the file, the exercise and the key."""

import tempfile
import tomllib
import unittest
from pathlib import Path

from fredptr.exercises import manifest

OWNER = 'name = "owner"\nedit = "FredPtr.cpp"\npart = "p"\nkeep = "k"\nhint = "h"\nstart = ""\n'
PROGRAM = OWNER.replace('"owner"', '"rule-of-zero"').replace('start = ""\n', "")
PROGRAM = PROGRAM.replace('"FredPtr.cpp"', '"program.cpp"') + 'kind = "program"\n'


def manifest_of(*entries):
    return "".join(f"[[exercise]]\n{entry}\n" for entry in entries)


def loaded(text):
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "exercises.toml"
        path.write_text(text, encoding="utf-8")
        return manifest.load_file(path)


def without(entry, key):
    return "".join(line + "\n" for line in entry.splitlines() if not line.startswith(key))


class ShippedManifestTest(unittest.TestCase):
    def test_it_loads_into_entries_whose_files_are_there(self):
        entries = manifest.load()
        self.assertEqual(
            len(entries), len(tomllib.loads(manifest.MANIFEST.read_text())["exercise"])
        )
        for entry in entries:
            with self.subTest(entry.name):
                files = entry.files()
                # An owner as shipped is not its own answer: a patch makes one or the other.
                self.assertTrue({"solution", "start"} & set(files), files)
                self.assertTrue(all(file.is_file() for file in files.values()), files)
        self.assertIs(manifest.load(), entries, "read once")

    def test_each_says_what_it_taught_and_links_a_section_of_the_gallery(self):
        sections = manifest.gallery_anchors()
        for entry in manifest.load():
            with self.subTest(entry.name):
                self.assertTrue(entry.taught.strip())
                self.assertNotIn("\n", entry.taught)  # said in one line
                self.assertIn(entry.gallery, sections)

    def test_an_owner_solution_is_a_patch_and_a_program_answer_a_program(self):
        for entry in manifest.load():
            with self.subTest(entry.name):
                if entry.is_program:
                    self.assertEqual(entry.answer.suffix, ".cpp")
                elif entry.answer is not None:
                    self.assertIn(entry.answer.suffix, (".patch", ".diff"))


class SchemaTest(unittest.TestCase):
    def test_a_manifest_it_does_not_allow_is_refused_with_the_place_named(self):
        # (the manifest's exercises, what the error must say after the file's name)
        cases = [
            (
                [PROGRAM + 'must_not_contains = ["x"]'],
                '"rule-of-zero": unknown key "must_not_contains"',
            ),
            ([OWNER + 'must_print = ["x"]'], '"owner": unknown key "must_print"'),
            ([OWNER + 'solution_patch = "copy-and-swap"'], 'unknown key "solution_patch"'),
            ([without(OWNER, "hint")], '"owner": missing key "hint"'),
            ([without(OWNER, "name")], '[[exercise]] 1: missing key "name"'),
            ([PROGRAM.replace('"program"', '"programme"')], '"kind" is to be "owner" or "program"'),
            ([PROGRAM + 'must_print = "Fred::ctor ID=0"'], '"must_print" is to be a list'),
            ([OWNER + 'contract_tests = "no"'], '"contract_tests" is to be true or false'),
            ([PROGRAM + 'copies = { "2" = "zero" }'], '"copies" is to be a table of whole'),
            ([PROGRAM + 'copies = { "two" = 0 }'], '"copies" is to name each Fred by its number'),
            (
                [PROGRAM + 'serviced = { "one" = 0 }'],
                '"serviced" is to name each Fred by its number',
            ),
            ([OWNER.replace('"FredPtr.cpp"', '"program.cpp"')], '"edit" is to be "FredPtr.cpp"'),
            (
                [OWNER + 'solution = "exercises/none.patch"'],
                '"solution" names exercises/none.patch',
            ),
            ([OWNER + 'extra_tests = "none.cpp"'], '"extra_tests" names exercises/tests/none.cpp'),
            (
                [OWNER.replace('start = ""', 'start = "no-such"')],
                '"start" names examples/mistakes/no',
            ),
            (
                [PROGRAM.replace("rule-of-zero", "no-such")],
                '"name" names exercises/programs/no-such',
            ),
            ([OWNER, OWNER], '"owner": the name is given twice'),
            ([], "no [[exercise]]"),
        ]
        for entries, message in cases:
            with self.subTest(message):
                with self.assertRaises(manifest.ManifestError) as refused:
                    loaded(manifest_of(*entries))
                self.assertRegex(str(refused.exception), r"^\S*exercises\.toml: ")
                self.assertIn(message, str(refused.exception))

    def test_a_file_that_is_not_toml_or_has_another_table_is_refused_by_its_name(self):
        for text in ("[[exercise]\n", manifest_of(OWNER) + "[[mistake]]\nname = 'x'\n"):
            with self.subTest(text):
                with self.assertRaises(manifest.ManifestError) as refused:
                    loaded(text)
                self.assertIn("exercises.toml: ", str(refused.exception))

    def test_the_optional_keys_default_and_the_values_are_typed(self):
        owner, program = loaded(
            manifest_of(
                OWNER,
                PROGRAM
                + 'must_print = ["a"]\ncopies = { "3" = 1, "2" = 0 }\nserviced = { "1" = 0 }',
            )
        )
        self.assertEqual(
            (owner.start, owner.answer, owner.program_file, owner.contract_tests),
            ("", None, None, True),
        )
        self.assertEqual((owner.changed_tests, owner.is_program), ((), False))
        self.assertEqual((program.must_print, program.copied), (("a",), [(2, 0), (3, 1)]))
        self.assertEqual(program.services, [(1, 0)])
        self.assertEqual(program.must_not_contain, ())
        self.assertEqual((program.taught, program.gallery), ("", ""))
        # Without `start`, an owner exercise starts from the gallery's mistake of its name.
        (named,) = loaded(manifest_of(without(OWNER, "start").replace('"owner"', '"shallow-copy"')))
        self.assertEqual(named.start, "shallow-copy")


class UnknownExerciseTest(unittest.TestCase):
    def test_an_unknown_name_is_its_own_error(self):
        with self.assertRaises(manifest.UnknownExercise):
            manifest.exercise("no-such-exercise")
        first = manifest.load()[0]
        self.assertIs(manifest.exercise(first.name), first)


if __name__ == "__main__":
    unittest.main()
