"""Which live Freds nothing points at: the first sign of a leak."""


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
