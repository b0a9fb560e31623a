"""Which live Freds nothing points at: the first sign of a leak."""


def unreferenced(target, lives, found):
    """The live Freds that learner code made or held and that nothing points at now:
    no holder seen, no owner anywhere, and no aligned word of the heap."""
    pointed = {holder["address"] for holder in found.values()} | lives.owned()
    alone = [
        fred
        for address, fred in lives.live.items()
        if lives.freds[fred]["in_sight"] and address not in pointed
    ]
    if not alone:
        return []
    heap = target.memory_ranges().get("[heap]")
    return [
        fred
        for fred in alone
        if heap is None or not target.heap_holds(*heap, lives.freds[fred]["address"])
    ]
