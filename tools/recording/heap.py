"""What points at live Freds: nothing, the first sign of a leak; or, for a Fred
no holder holds, the variable whose own memory holds it."""

import bisect
import itertools
import operator

WORD = 8


def words(data):
    """The aligned 8-byte words of memory read whole, in order."""
    return memoryview(data[: len(data) // WORD * WORD]).cast("Q")


class Blocks:
    """The blocks of the C library's heap, read whole from its start, as sorted
    (first byte, end) of the memory each gives its caller, free ones included.
    Each chunk of glibc's heap starts with two words, the second its size (low
    three bits flags), the memory after them. It remembers its last walk: while
    the sizes it read then are still there, only the last chunk, the one the
    heap grows from, is walked again."""

    def __init__(self):
        self.start, self.found, self.chunks = None, [], []
        self.sizes, self.read_sizes = (), None  # the kept chunks' sizes, and how to read them

    def __call__(self, data, start):
        """The blocks, or None if the memory is not laid out so: then nothing is
        known of them."""
        heap = words(data)
        found, chunks, chunk = [], [], 0
        kept = len(self.chunks) - 1  # all but the last chunk, if they are as they were
        if start == self.start and kept >= 2 and self.chunks[-1] + 2 <= len(heap):
            if self.read_sizes(heap) == self.sizes:
                found, chunks, chunk = self.found[:kept], self.chunks[:kept], self.chunks[-1]
        while chunk + 2 <= len(heap):
            size = (heap[chunk + 1] & ~7) // WORD
            if size < 2 or chunk + size > len(heap):
                self.start, self.chunks = None, []
                return None
            found.append((start + (chunk + 2) * WORD, start + (chunk + size) * WORD))
            chunks.append(chunk)
            chunk += size
        self.start, self.found, self.chunks = start, found, chunks
        if len(chunks) >= 3:  # itemgetter of one index gives no tuple
            self.read_sizes = operator.itemgetter(*(at + 1 for at in chunks[:-1]))
            self.sizes = self.read_sizes(heap)
        return found


def reachable(roots, heap_start, heap_data, heap_blocks):
    """The first bytes of the heap's blocks that a root word reaches, directly or
    from block to block: a word anywhere inside a block reaches it. Searched a
    level at a time, so that sets and sorting, in C, sift the words: most point
    at a block's first byte, or nowhere in the heap."""
    starts = [first for first, _ in heap_blocks]
    ends = dict(heap_blocks)
    heap_words = words(heap_data)
    heap_end = heap_start + len(heap_data)
    reached = set()
    found = set(roots)
    while found:
        level = found & ends.keys()
        inner = sorted(found - level)
        low, high = bisect.bisect_left(inner, heap_start), bisect.bisect_left(inner, heap_end)
        for word in inner[low:high]:
            index = bisect.bisect_right(starts, word) - 1
            first = starts[index] if index >= 0 else None
            if first is not None and word < ends[first]:
                level.add(first)
        level -= reached
        reached |= level
        found = set(
            itertools.chain.from_iterable(
                heap_words[(first - heap_start) // WORD : (ends[first] - heap_start) // WORD]
                for first in level
            )
        )
    return reached


def unreferenced(target, lives, found, variables, blocks):
    """The live Freds that learner code made or held and that the program can no
    longer reach: from its holders, its variables' own memory and its other
    writable memory but the stack (globals and statics), through the heap's
    blocks that those point into, block to block, as a leak checker does. An
    owner on the heap that the program has lost loses its Fred with it. The rest
    of the stack is not searched: what the compiler left there, a pointer to a
    Fred in a temporary long used, would keep any Fred from being called lost.
    variables: as held_inside takes them, read only if a Fred may be lost;
    blocks: a Blocks, which remembers the heap from one search to the next."""
    ranges = target.memory_ranges()
    heap_range = ranges.get("[heap]")

    def on_heap(address):
        return heap_range is not None and heap_range[0] <= address < heap_range[1]

    pointed = {holder["address"] for holder in found.values()}
    pointed |= {
        target.owned_pointer(address, kind)
        for address, kind in lives.owners.items()
        if not on_heap(address)
    }
    alone = [
        (address, fred)
        for address, fred in lives.live.items()
        if lives.freds[fred]["in_sight"] and address not in pointed
    ]
    if not alone:
        return []
    roots = set(pointed)
    for start, end in ranges.get("data", []):
        roots.update(words(target.read(start, end)))
    for _, _, _, data in memory_of_variables(target, variables):
        roots.update(words(data))
    heap_data = target.read(*heap_range) if heap_range is not None else b""
    heap_blocks = blocks(heap_data, heap_range[0]) if heap_range is not None else None
    if heap_blocks is None:  # nothing known of the heap: any word of it may point
        roots.update(words(heap_data))
        return [fred for address, fred in alone if address not in roots]
    reached = reachable(roots, heap_range[0], heap_data, heap_blocks)
    starts = [first for first, _ in heap_blocks]

    def lost(address):
        if address in reached:  # a Fred is most often a block of its own
            return False
        if not on_heap(address):
            return address not in roots
        index = bisect.bisect_right(starts, address) - 1
        return index < 0 or starts[index] not in reached

    return [fred for address, fred in alone if lost(address)]


def memory_of_variables(target, variables, largest=None):
    """(name, start, size, memory) of each variable whose own memory can be read;
    the memory itself only up to largest bytes (b"" past it). variables: (name,
    read) pairs, read giving the value; each is read once."""
    for name, read in variables:
        try:
            memory = target.memory_of(read())
            if memory is None or not memory[1]:
                continue
            start, size = memory
            small = largest is None or size <= largest
            yield name, start, size, target.read(start, start + size) if small else b""
        except target.error:
            continue


def held_inside(target, variables, addresses):
    """For each address, the name of a variable whose own memory holds it (the
    object itself, or a pointer to it), or None. Memory that cannot be read holds
    nothing the recorder can tell of."""
    inside, found_words = {}, {}
    ordered = sorted(addresses)
    for name, start, size, data in memory_of_variables(target, variables, largest=4096):
        for word in words(data):
            found_words.setdefault(word, name)
        low, high = bisect.bisect_left(ordered, start), bisect.bisect_left(ordered, start + size)
        for address in ordered[low:high]:
            inside.setdefault(address, name)
    return {address: inside.get(address, found_words.get(address)) for address in addresses}
