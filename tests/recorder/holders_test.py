"""The holders found in a program's frames and globals, by their types."""

import unittest

from fakes import (
    FRED,
    FREDPTR,
    INT,
    FakeTarget,
    Value,
    array_of,
    call,
    frame,
    pointer_to,
    reference_to,
    struct,
    variable,
)
from fredptr.recording.holders import Holders
from fredptr.recording.lives import Lives


class HoldersTest(unittest.TestCase):
    def setUp(self):
        self.target = FakeTarget()
        self.lives = Lives(self.target, lambda event: None)
        self.lives.live = {0x100: 0, 0x200: 1}
        self.lives.dead = {0x300: 2}
        self.holders = Holders(
            self.target, self.target, self.lives, {line: (line, line) for line in range(1, 50)}
        )

    def seen(self):
        return {
            key: (held["kind"], held["fred"], held["frame"])
            for key, held in self.holders.seen().items()
        }

    def test_each_kind_of_holder(self):
        self.lives.owners = {0x7000: "FredPtr"}
        self.target.owner_pointers[0x7000] = 0x100
        self.target.frames = [
            frame(
                "main",
                10,
                variable("owner", Value(FREDPTR, 0x7000)),
                variable("raw", Value(pointer_to(FRED), 0x7010, pointer=0x200)),
                variable("ref", Value(reference_to(FRED), 0x7020, pointer=0x200)),
                variable("dangling", Value(pointer_to(FRED), 0x7030, pointer=0x300)),
                variable("count", Value(INT, 0x7040)),
                variable("later", Value(pointer_to(FRED), 0x7050, pointer=0x100), line=20),
            )
        ]
        self.assertEqual(
            self.seen(),
            {
                "owner": ("FredPtr", 0, "main"),
                "raw": ("pointer", 1, "main"),
                "ref": ("reference", 1, "main"),
                "dangling": ("pointer", None, "main"),
            },
        )

    def test_an_empty_unique_ptr_is_an_owner_from_its_declaration_to_its_destructor(self):
        # The compiler writes an empty unique_ptr in place: no constructor announces it.
        unique = struct("std::unique_ptr<Fred, std::default_delete<Fred> >")
        self.target.owner_pointers[0x7000] = 0

        def seen_at(line):
            declared_at_10 = variable("p", Value(unique, 0x7000), line=10)
            self.target.frames = [frame("main", line, declared_at_10)]
            return self.seen()

        held = {"p": ("unique_ptr", None, "main")}
        self.assertEqual(seen_at(10), {})
        self.assertEqual(seen_at(11), held)
        self.lives.owner_destroyed(call("std::unique_ptr<Fred>::~unique_ptr()", 0x7000))
        self.assertEqual(seen_at(12), {})  # its block goes on after its destructor
        self.assertEqual(seen_at(10), {})  # the next pass of a loop declares it again
        self.assertEqual(seen_at(11), held)

    def test_members_and_elements_are_named_inside_their_variable(self):
        pair = struct("Pair", left=pointer_to(FRED), count=INT)
        value = Value(
            array_of(pair, 2),
            0x7000,
            parts={
                0: Value(
                    pair, 0x7000, parts={"left": Value(pointer_to(FRED), 0x7000, pointer=0x100)}
                ),
                1: Value(
                    pair, 0x7010, parts={"left": Value(pointer_to(FRED), 0x7010, pointer=0x200)}
                ),
            },
        )
        self.target.frames = [frame("main", 10, variable("pairs", value))]
        self.assertEqual(
            self.seen(),
            {"pairs[0].left": ("pointer", 0, "main"), "pairs[1].left": ("pointer", 1, "main")},
        )

    def test_functions_calls_and_globals_have_names_of_their_own(self):
        def pointer(address):
            return Value(pointer_to(FRED), 0x7000 + address, pointer=address)

        self.target.frames = [
            frame("make", 5, variable("local", pointer(0x100))),
            frame("make", 5, variable("local", pointer(0x200))),
            frame("main", 10, variable("local", pointer(0x200))),
        ]
        self.target.global_symbols = [variable("cache", pointer(0x100))]
        self.assertEqual(
            self.seen(),
            {
                # Counted from the outside in: a new call renames nothing.
                "make::local (call 2)": ("pointer", 0, "make (call 2)"),
                "make::local": ("pointer", 1, "make"),
                "local": ("pointer", 1, "main"),
                "cache": ("pointer", 0, "globals"),
            },
        )


if __name__ == "__main__":
    unittest.main()
