"""Which live Freds nothing points at."""

import unittest

from fakes import FRED, FakeTarget, Value, call, reference_to, struct
from fredptr.recording import heap
from fredptr.recording.lives import Lives


HEAP = 0x1000


def heap_of(*blocks):
    """A heap laid out as glibc's, from (words of memory, ...) per block: each
    block a chunk of two header words, the second its size with a flag set, then
    its memory. Returns the heap's words and where each block's memory starts."""
    heap, starts = [], []
    for memory in blocks:
        starts.append(HEAP + len(heap) * 8 + 16)
        heap += [0, (len(memory) + 2) * 8 | 1, *memory]
    return heap, starts


class UnreferencedTest(unittest.TestCase):
    def setUp(self):
        self.target = FakeTarget()
        self.lives = Lives(self.target, lambda event: None)

    def live_freds(self, *addresses, theirs=()):
        for fred, address in enumerate(addresses):
            self.target.next_id = fred
            self.lives.fred_made(call("Fred::Fred()", address, caller_in_source=fred not in theirs))

    def owner(self, address, owned):
        self.lives.owners[address] = "FredPtr"
        self.target.owner_pointers[address] = owned

    def test_a_fred_the_program_cannot_reach_is_unreferenced(self):
        # Blocks: a buffer of pointers, six Freds, an owner, a struct with an owner
        # inside, and an owner nothing reaches.
        buffer, owner, node, lost_owner = 0, 7, 8, 9
        words, at = heap_of([0, 0], *[[0, 0]] * 6, [0, 0], [0, 0, 0], [0, 0])
        freds = at[1:7]
        words[at[buffer] // 8 - HEAP // 8] = freds[1]  # the buffer holds Fred 1
        for block, fred in ((owner, 2), (node, 3), (lost_owner, 4)):
            self.owner(at[block] + (8 if block == node else 0), freds[fred])
            words[(at[block] - HEAP) // 8 + (1 if block == node else 0)] = freds[fred]
        self.target.heap = (HEAP, HEAP + len(words) * 8)
        # A variable points at the buffer and into the middle of the struct.
        local = Value(struct("Locals"), 0x7000, size=16)
        self.target.memory = {HEAP: words, 0x7000: [at[buffer], at[node] + 4], 0x9000: [at[owner]]}
        # A global points at the owner.
        self.target.memory_ranges = lambda: {"[heap]": self.target.heap, "data": [(0x9000, 0x9008)]}
        self.live_freds(*freds, theirs=(5,))
        held = {"p": self.lives.pointing("pointer", "main", 0x7100, freds[0])}
        # 0 held by p, 1 in a buffer a variable reaches, 2 by an owner a global
        # reaches, 3 by an owner inside a struct a variable reaches; 4 by an owner
        # nothing reaches, 5 never the learner's.
        found = heap.unreferenced(
            self.target, self.lives, held, [("locals", lambda: local)], heap.Blocks()
        )
        self.assertEqual(found, [4])

    def test_a_heap_not_laid_out_as_glibc_is_searched_word_by_word(self):
        self.target.heap = (HEAP, HEAP + 16)
        self.target.memory = {HEAP: [0x100, 7]}
        self.live_freds(0x100, 0x200)
        self.assertEqual(heap.unreferenced(self.target, self.lives, {}, [], heap.Blocks()), [1])


class BlocksTest(unittest.TestCase):
    def test_a_heap_is_walked_again_wherever_it_changed(self):
        def data(words):
            return b"".join(word.to_bytes(8, "little") for word in words)

        blocks = heap.Blocks()

        def sizes(words):
            self.assertTrue(blocks.walk(data(words), HEAP))
            return [blocks.ends[first] - first for first in blocks.starts]

        self.assertEqual(sizes(heap_of([0], [0], [0], [0] * 5)[0]), [8, 8, 8, 40])
        # The last block split, then one before it changed.
        self.assertEqual(sizes(heap_of([0], [0], [0], [0, 0], [0])[0]), [8, 8, 8, 16, 8])
        self.assertEqual(sizes(heap_of([0, 0, 0], [0], [0, 0], [0])[0]), [24, 8, 16, 8])
        self.assertFalse(blocks.walk(data([0, 5, 0]), HEAP))


class HeldInsideTest(unittest.TestCase):
    def test_a_variable_holds_a_fred_in_itself_or_by_a_pointer_in_its_memory(self):
        target = FakeTarget()
        pair = Value(struct("std::pair<int, Fred>"), 0x7000, size=16)
        table = Value(struct("Table"), 0x7100, size=32)
        bound = Value(reference_to(FRED), 0x7200, pointer=0x300)
        target.memory = {0x7000: [0, 0], 0x7100: [0x200, 0, 0, 0]}
        variables = [
            (name, lambda v=v: v)
            for name, v in (("pair", pair), ("table", table), ("bound", bound))
        ]
        found = heap.held_inside(target, variables, [0x7008, 0x200, 0x300])
        # The Fred inside pair, one table points at, and one only a reference names.
        self.assertEqual(found, {0x7008: "pair", 0x200: "table", 0x300: None})


if __name__ == "__main__":
    unittest.main()
