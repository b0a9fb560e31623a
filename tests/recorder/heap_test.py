"""Which live Freds nothing points at."""

import unittest

from fakes import FRED, FakeTarget, Value, reference_to, struct
from recording import heap
from recording.lives import Lives


class UnreferencedTest(unittest.TestCase):
    def test_a_fred_is_unreferenced_only_when_nothing_points_at_it(self):
        target = FakeTarget()
        lives = Lives(target, lambda event: None)
        for fred, address in enumerate((0x100, 0x200, 0x300, 0x400, 0x500)):
            target.calling("Fred::Fred()", address, caller_in_source=fred != 4)
            target.next_id = fred
            lives.fred_made()
        held = {"p": lives.pointing("pointer", "main", 0x7000, 0x100)}
        lives.owners[0x7100] = "FredPtr"
        target.owner_pointers[0x7100] = 0x200
        target.heap, target.heap_words = (0x1000, 0x2000), {0x300}
        # 0 held by p, 1 owned, 2 in a word of the heap, 4 never the learner's.
        self.assertEqual(heap.unreferenced(target, lives, held), [3])


class HeldInsideTest(unittest.TestCase):
    def test_a_variable_holds_a_fred_in_itself_or_by_a_pointer_in_its_memory(self):
        target = FakeTarget()
        pair = Value(struct("std::pair<int, Fred>"), 0x7000, size=16)
        table = Value(struct("Table"), 0x7100, size=32)
        bound = Value(reference_to(FRED), 0x7200, pointer=0x300)
        target.memory = {0x7000: set(), 0x7100: {0x200}}
        variables = [
            (name, lambda v=v: v)
            for name, v in (("pair", pair), ("table", table), ("bound", bound))
        ]
        found = heap.held_inside(target, variables, [0x7008, 0x200, 0x300])
        # The Fred inside pair, one table points at, and one only a reference names.
        self.assertEqual(found, {0x7008: "pair", 0x200: "table", 0x300: None})


if __name__ == "__main__":
    unittest.main()
