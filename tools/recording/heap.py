"""What points at live Freds: nothing, the first sign of a leak; or, for a Fred
no holder holds, the variable whose own memory holds it."""


def unreferenced(target, lives, found):
    """The live Freds that learner code made or held and that nothing points at now:
    no holder seen, no owner anywhere, and no aligned word of the heap or of the
    program's other writable memory but the stack (globals and statics)."""
    pointed = {holder["address"] for holder in found.values()} | lives.owned()
    alone = [
        fred
        for address, fred in lives.live.items()
        if lives.freds[fred]["in_sight"] and address not in pointed
    ]
    if not alone:
        return []
    ranges = target.memory_ranges()
    searched = ([ranges["[heap]"]] if "[heap]" in ranges else []) + ranges.get("data", [])
    words = set()
    for start, end in searched:
        words |= target.words_in(start, end)
    return [fred for fred in alone if lives.freds[fred]["address"] not in words]


def held_inside(target, variables, addresses):
    """For each address, the name of a variable whose own memory holds it (the
    object itself, or a pointer to it), or None. variables: (name, read) pairs,
    read giving the value; each is read once, however many addresses are asked
    for. Memory that cannot be read holds nothing the recorder can tell of."""
    spans, words = [], {}
    for name, read in variables:
        try:
            memory = target.memory_of(read())
            if memory is None or not memory[1]:
                continue
            start, size = memory
            if size <= 4096:
                for word in target.words_in(start, start + size):
                    words.setdefault(word, name)
        except target.error:
            continue
        spans.append((name, start, size))
    return {
        address: next(
            (name for name, start, size in spans if start <= address < start + size),
            words.get(address),
        )
        for address in addresses
    }
