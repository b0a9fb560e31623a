"""What points at live Freds: nothing, the first sign of a leak; or, for a Fred
no holder holds, the variable whose own memory holds it."""

import bisect
import itertools
import operator

WORD = 8
TCACHE_BINS = 64
TCACHE_CHUNK = 0x290  # the thread cache's chunk: its header, the counts and the pointers


def words(data):
    """The aligned 8-byte words of memory read whole, in order."""
    return memoryview(data[: len(data) // WORD * WORD]).cast("Q")


class Blocks:
    """The blocks of the C library's heap, read whole from its start: each block's
    first byte and end, of the memory it gives its caller, and which blocks are
    free. Each chunk of glibc's heap starts with two words, the second its size
    (low three bits flags, the lowest set while the chunk before is in use), the
    memory after them; a chunk in use also has the next chunk's first word, which
    holds a size only while the chunk before it is free. It remembers its last
    walk: while the sizes it read then are still there, only the last chunk, the
    one the heap grows from, is walked again."""

    def __init__(self):
        self.start, self.chunks = None, []  # where each chunk starts, in words
        self.starts, self.ends, self.spans = [], {}, {}  # by first byte: end, words
        self.sizes, self.read_sizes = (), None  # the kept chunks' sizes, and how to read them
        self.unused = set()  # first bytes of the blocks whose next chunk says they are free

    def walk(self, data, start):
        """Walks the heap read whole from start; False if it is not laid out so:
        then nothing is known of its blocks."""
        heap = words(data)
        kept, chunk = 0, 0
        if start == self.start and len(self.chunks) >= 3 and self.chunks[-1] + 2 <= len(heap):
            if self.read_sizes(heap) == self.sizes:  # all but the last chunk are as they were
                kept, chunk = len(self.chunks) - 1, self.chunks[-1]
        for first in self.starts[max(kept - 1, 0) :]:
            self.unused.discard(first)
        for first in self.starts[kept:]:
            del self.ends[first], self.spans[first]
        del self.starts[kept:], self.chunks[kept:]
        while chunk + 2 <= len(heap):
            size = (heap[chunk + 1] & ~7) // WORD
            if size < 2 or chunk + size > len(heap):
                self.__init__()
                return False
            first = start + (chunk + 2) * WORD
            self.chunks.append(chunk)
            self.starts.append(first)
            lent = 1 if chunk + size < len(heap) else 0  # the next chunk's first word
            self.ends[first] = start + (chunk + size + lent) * WORD
            self.spans[first] = slice(chunk + 2, chunk + size + lent)
            chunk += size
        for index in range(max(kept - 1, 0), len(self.chunks) - 1):
            if not heap[self.chunks[index + 1] + 1] & 1:
                self.unused.add(self.starts[index])
        if self.starts:
            self.unused.add(self.starts[-1])  # the top chunk, which the heap grows from
        self.start = start
        if len(self.chunks) >= 3:  # itemgetter of one index gives no tuple
            self.read_sizes = operator.itemgetter(*(at + 1 for at in self.chunks[:-1]))
            self.sizes = self.read_sizes(heap)
        return True

    def without(self, data, spare):
        """The heap last walked, read whole as data, with each spare (start, end)
        zeroed where it is all inside one block."""
        if not spare:
            return data
        data = bytearray(data)
        for start, end in spare:
            block = self.containing(start)
            if block is not None and start < end <= self.ends[block]:
                data[start - self.start : end - self.start] = bytes(end - start)
        return data

    def containing(self, address):
        """The first byte of the block address is in, or None."""
        index = bisect.bisect_right(self.starts, address) - 1
        if index >= 0 and address < self.ends[self.starts[index]]:
            return self.starts[index]
        return None

    def free(self, data, fast_bins=()):
        """The first bytes of the free blocks of the heap last walked, read whole as
        data: those the next chunk says are free, and those waiting in the thread
        cache or in a fast bin, which glibc keeps marked in use. The thread cache
        is the main heap's first block: 64 counts of two bytes, then 64 pointers
        at the first free block of each size; fast_bins are main_arena's list
        heads, each pointing at a chunk's start. In both lists each free block's
        first word points at the next, mangled as glibc 2.32 and later do: the
        next's address xor the address of that word shifted right by 12. Not
        covered: the caches of other threads and their arenas, which are not in
        this heap."""
        heap = words(data)
        free = set(self.unused)
        if not self.starts:
            return free
        lists = []  # (first free block, what a list's pointer points before it)
        if heap[self.chunks[0] + 1] & ~7 == TCACHE_CHUNK:
            entries = self.spans[self.starts[0]].start + TCACHE_BINS * 2 // WORD
            lists += [(entry, 0) for entry in heap[entries : entries + TCACHE_BINS]]
        lists += [(head + 2 * WORD, 2 * WORD) for head in fast_bins if head]
        for block, before in lists:
            while block in self.ends and block not in free:
                free.add(block)
                block = (heap[(block - self.start) // WORD] ^ (block >> 12)) + before
        return free

    def reachable(self, roots, data, free=frozenset()):
        """The first bytes of the blocks of the heap last walked, read whole as data,
        that a root word reaches, directly or from block to block: a word anywhere
        inside a block in use reaches it; a free block reaches nothing. Searched
        a level at a time, so that sets, sorting and maps, in C, sift the words:
        most point at a block's first byte, or nowhere in the heap."""
        heap = words(data)
        low_end = self.start, self.start + len(data)
        reached, found = set(), set(roots)
        while found:
            level = found & self.ends.keys()
            inner = sorted(found - level)
            low, high = (bisect.bisect_left(inner, bound) for bound in low_end)
            level.update(self.containing(word) for word in inner[low:high])
            level.discard(None)
            level -= reached
            level -= free
            reached |= level
            spans = map(self.spans.__getitem__, level)
            found = set(itertools.chain.from_iterable(map(heap.__getitem__, spans)))
        return reached


def unreferenced(values, lives, found, variables, blocks, spare=()):
    """The live Freds that learner code made or held and that the program can no
    longer reach: from its holders, its variables' own memory and its other
    writable memory but the stack (globals and statics), through the heap's
    blocks that those point into, block to block, as a leak checker does. An
    owner on the stack holds its Fred; one on the heap that the program has lost
    loses its Fred with it. The rest of the stack is not searched: what the
    compiler left there, a pointer to a Fred in a temporary long used, would
    keep any Fred from being called lost.
    values: the program's memory (gdb_values.GdbValues);
    variables: as held_inside takes them, read only if a Fred may be lost;
    blocks: a Blocks, which remembers the heap from one search to the next;
    spare: (start, end) of memory in the heap that holds nothing the program
    can use, as a vector's past its last element."""
    stack = lives.stack
    pointed = {holder["address"] for holder in found.values()}
    pointed |= {  # an owner anywhere else is reached as any memory is
        values.owned_pointer(address, kind)
        for address, kind in lives.owners.items()
        if stack[0] <= address < stack[1]
    }
    live, freds = lives.live, lives.freds
    alone = [
        (address, live[address])
        for address in live.keys() - pointed
        if freds[live[address]]["in_sight"]
    ]
    if not alone:
        return []
    ranges = values.memory_ranges()
    heap_range = ranges.get("[heap]")

    def on_heap(address):
        return heap_range is not None and heap_range[0] <= address < heap_range[1]

    roots = set(pointed)
    for start, end in ranges.get("data", []):
        roots.update(words(values.read(start, end)))
    for _, _, _, data in memory_of_variables(values, variables):
        roots.update(words(data))
    heap_data = values.read(*heap_range) if heap_range is not None else b""
    if heap_range is None or not blocks.walk(heap_data, heap_range[0]):
        roots.update(words(heap_data))  # nothing known of the heap: any word of it may point
        return sorted(fred for address, fred in alone if address not in roots)
    free = blocks.free(heap_data, values.fast_bins())
    reached = blocks.reachable(roots, blocks.without(heap_data, spare), free)

    def lost(address):
        if not on_heap(address):
            return address not in roots
        return blocks.containing(address) not in reached

    # A Fred is most often a block of its own.
    return sorted(fred for address, fred in alone if address not in reached and lost(address))


def memory_of_variables(values, variables, largest=None):
    """(name, start, size, memory) of each variable whose own memory can be read;
    the memory itself only up to largest bytes (b"" past it). variables: (name,
    read) pairs, read giving the value; each is read once."""
    for name, read in variables:
        try:
            memory = values.memory_of(read())
            if memory is None or not memory[1]:
                continue
            start, size = memory
            small = largest is None or size <= largest
            yield name, start, size, values.read(start, start + size) if small else b""
        except values.error:
            continue


def held_inside(values, variables, addresses):
    """For each address, the name of a variable whose own memory holds it (the
    object itself, or a pointer to it), or None. Memory that cannot be read holds
    nothing the recorder can tell of."""
    inside, found_words = {}, {}
    ordered = sorted(addresses)
    for name, start, size, data in memory_of_variables(values, variables, largest=4096):
        for word in words(data):
            found_words.setdefault(word, name)
        low, high = bisect.bisect_left(ordered, start), bisect.bisect_left(ordered, start + size)
        for address in ordered[low:high]:
            inside.setdefault(address, name)
    return {address: inside.get(address, found_words.get(address)) for address in addresses}
