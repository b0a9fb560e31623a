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
            self.lives.fred_made(
                call("Fred::Fred()", address, caller_in_program=fred not in theirs)
            )

    def owner(self, address, owned):
        self.lives.owners[address] = "FredPtr"
        self.target.owner_pointers[address] = owned

    def test_a_fred_the_program_cannot_reach_is_unreferenced(self):
        # Blocks: a buffer of pointers, six Freds, an owner, a struct with an owner
        # inside, an owner nothing reaches, and the top chunk.
        buffer, owner, node, lost_owner = 0, 7, 8, 9
        words, at = heap_of([0, 0], *[[0, 0]] * 6, [0, 0], [0, 0, 0], [0, 0], [0] * 4)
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

    def test_a_pointer_counts_in_every_word_of_a_block_in_use_and_none_of_a_free_one(self):
        # Blocks: the thread cache, a Fred, two blocks, the top chunk. A global
        # points at the first or second block, whose words point at the Fred or
        # link free blocks as glibc does, each link mangled by its own address.
        tcache, fred, first, second, top = range(5)
        words, at = heap_of([0] * 80, [0], [0], [0, 0], [0] * 4)

        def word(block, index):  # index 1 of a one-word block is the next chunk's first
            return (at[block] - HEAP) // 8 + index

        def lent(w):
            w[word(first, 1)] = at[fred]

        def free_by_flag(w):
            w[word(first, 0)] = at[fred]
            w[word(second, -1)] &= ~1

        def cached(w):
            w[word(tcache, 16)] = at[first]
            w[word(first, 0)] = (at[first] >> 12) ^ at[second]
            w[word(second, 1)] = at[fred]

        def fast(w):
            self.target.fast_bin_heads = (0, at[first] - 16)
            w[word(first, 0)] = (at[first] >> 12) ^ (at[second] - 16)
            w[word(second, 1)] = at[fred]

        def in_top(w):
            w[word(top, 1)] = at[fred]

        def in_second(w):
            w[word(second, 1)] = at[fred]

        past_the_end = [(at[second] + 8, at[second] + 16)]  # a vector's, one element kept
        cases = [
            ("in the word the next chunk lends", lent, first, [], []),
            ("in a block the next chunk calls free", free_by_flag, first, [], [0]),
            ("in a block in the thread cache", cached, second, [], [0]),
            ("in a block in a fast bin", fast, second, [], [0]),
            ("in the top chunk", in_top, top, [], [0]),
            ("past a vector's last element", in_second, second, past_the_end, [0]),
            ("spare memory past its block", in_second, second, [(at[second] + 8, at[top])], []),
        ]
        for name, lay_out, pointed_at, spare, unreferenced in cases:
            with self.subTest(name):
                self.setUp()
                heap_words = list(words)
                lay_out(heap_words)
                self.target.heap = (HEAP, HEAP + len(heap_words) * 8)
                self.target.memory = {HEAP: heap_words, 0x9000: [at[pointed_at]]}
                self.target.memory_ranges = lambda: {
                    "[heap]": self.target.heap,
                    "data": [(0x9000, 0x9008)],
                }
                self.live_freds(at[fred])
                found = heap.unreferenced(self.target, self.lives, {}, [], heap.Blocks(), spare)
                self.assertEqual(found, unreferenced)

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

        def walked(words):
            """Each block's size, with the next chunk's word it is lent, and if it is free."""
            self.assertTrue(blocks.walk(data(words), HEAP))
            free = blocks.free(data(words))
            return [(blocks.ends[first] - first, first in free) for first in blocks.starts]

        first = heap_of([0], [0], [0], [0] * 5)[0]
        self.assertEqual(walked(first), [(16, False)] * 3 + [(40, True)])
        # Only the top chunk's flag changed: the block before it was freed.
        freed = list(first)
        freed[10] &= ~1
        self.assertEqual(walked(freed), [(16, False)] * 2 + [(16, True), (40, True)])
        # The last block split, then one before it changed.
        self.assertEqual(
            walked(heap_of([0], [0], [0], [0, 0], [0])[0]),
            [(16, False)] * 3 + [(24, False), (8, True)],
        )
        self.assertEqual(
            walked(heap_of([0, 0, 0], [0], [0, 0], [0])[0]),
            [(32, False), (16, False), (24, False), (8, True)],
        )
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
