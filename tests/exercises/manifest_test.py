"""The exercises' manifest: the shipped one loads, and a manifest the schema does
not allow is refused, naming the file, the exercise and the key."""

import tempfile
import unittest
from pathlib import Path

from fredptr.exercises import manifest

OWNER = {"name": "owner", "edit": "FredPtr.cpp", "part": "p", "keep": "k", "hint": "h"}
PROGRAM = {**OWNER, "name": "mine", "edit": "program.cpp", "kind": "program"}


def changed(entry, **changes):
    """entry with keys changed; a key given None is taken out."""
    made = {**entry, **changes}
    return {key: value for key, value in made.items() if value is not None}


class ShippedManifestTest(unittest.TestCase):
    def test_it_loads_into_entries_whose_files_are_there(self):
        entries = manifest.load()
        self.assertGreater(len(entries), 1)
        for entry in entries:
            with self.subTest(entry.name):
                if entry.is_program:
                    files = [entry.program, entry.solution]
                else:
                    files = [entry.start_patch, entry.solution, entry.program, entry.extra_tests]
                for file in filter(None, files):
                    self.assertTrue(file.is_file(), file)
        self.assertIs(manifest.load(), entries, "read once")

    def test_each_owner_solution_is_a_patch_and_each_program_answer_a_program(self):
        for entry in manifest.load():
            with self.subTest(entry.name):
                if entry.is_program:
                    self.assertEqual(entry.solution.suffix, ".cpp")
                elif entry.solution is not None:
                    self.assertIn(entry.solution.suffix, (".patch", ".diff"))


class SchemaTest(unittest.TestCase):
    def test_a_manifest_it_does_not_allow_is_refused_with_the_place_named(self):
        # (exercises, what the error must say)
        cases = [
            (
                [changed(PROGRAM, must_not_contains=["x"])],
                "exercise mine: unknown key `must_not_contains`",
            ),
            ([changed(OWNER, must_print=["x"])], "exercise owner: unknown key `must_print`"),
            ([changed(OWNER, solution_patch="copy-and-swap")], "unknown key `solution_patch`"),
            ([changed(OWNER, hint=None)], "exercise owner: missing key `hint`"),
            ([changed(OWNER, name=None)], "exercise #1: missing key `name`"),
            ([changed(PROGRAM, kind="programme")], "`kind` must be"),
            ([changed(PROGRAM, must_print="Fred::ctor ID=0")], "`must_print` must be a list"),
            ([changed(OWNER, contract_tests="no")], "`contract_tests` must be true or false"),
            ([changed(PROGRAM, copies={"2": "zero"})], "`copies` must be a table"),
            ([changed(OWNER, edit="program.cpp")], "`edit` must be"),
            ([changed(OWNER, solution="exercises/solutions/none.patch")], "no exercises/solutions"),
            ([changed(OWNER, extra_tests="none.cpp")], "`extra_tests` must be a file"),
            ([changed(OWNER, start="no-such-mistake")], "`start`: the gallery has no patch"),
            (
                [changed(OWNER, start=""), changed(OWNER, start="")],
                "exercise owner: `name` is given",
            ),
        ]
        for exercises, message in cases:
            with self.subTest(message):
                with self.assertRaises(manifest.ManifestError) as refused:
                    manifest.parse({"exercise": exercises}, "exercises.toml")
                self.assertIn("exercises.toml: ", str(refused.exception))
                self.assertIn(message, str(refused.exception))

    def test_a_manifest_with_no_exercises_or_another_table_is_refused(self):
        for data in ({}, {"exercise": []}, {"exercise": [changed(OWNER, start="")], "x": 1}):
            with self.subTest(data):
                with self.assertRaises(manifest.ManifestError):
                    manifest.parse(data, "exercises.toml")

    def test_the_optional_keys_default_and_the_values_are_typed(self):
        owner, program = manifest.parse(
            {
                "exercise": [
                    changed(OWNER, start=""),
                    changed(PROGRAM, must_print=["a"], copies={"3": 1, "2": 0}),
                ]
            },
            "exercises.toml",
        )
        self.assertEqual(
            (owner.start, owner.solution, owner.program, owner.contract_tests, owner.changed_tests),
            ("", None, None, True, ()),
        )
        self.assertFalse(owner.is_program)
        self.assertEqual((program.must_print, program.copies), (("a",), ((2, 0), (3, 1))))
        self.assertEqual(program.must_not_contain, ())
        # Without `start`, an owner exercise starts from the gallery's mistake of its name.
        (named,) = manifest.parse(
            {"exercise": [changed(OWNER, name="shallow-copy")]}, "exercises.toml"
        )
        self.assertEqual(named.start, "shallow-copy")

    def test_a_file_that_is_not_toml_is_refused_by_its_name(self):
        with tempfile.TemporaryDirectory() as folder:
            broken = Path(folder) / "broken-exercises.toml"
            broken.write_text("[[exercise]\nname = 1\n", encoding="utf-8")
            with self.assertRaises(manifest.ManifestError) as refused:
                manifest.load(broken)
            self.assertIn("broken-exercises.toml", str(refused.exception))


class UnknownExerciseTest(unittest.TestCase):
    def test_an_unknown_name_is_its_own_error(self):
        with self.assertRaises(manifest.UnknownExercise):
            manifest.exercise("no-such-exercise")
        first = manifest.load()[0]
        self.assertIs(manifest.exercise(first.name), first)


if __name__ == "__main__":
    unittest.main()
