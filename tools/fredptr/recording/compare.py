"""Two records lined up step by step, to show one run beside another: a mistake's
beside the correct program's, or one program beside another that prints the same.

Two builds of one source are lined up by statement: the longest common run of
the steps' functions and lines. Two different sources that print the same are
lined up by what their steps print, and the steps between two lines both print
side by side, in order."""

import difflib
import itertools

from . import vocabulary


def same_source(left, right):
    return left["source"]["text"] == right["source"]["text"]


def statement_key(step):
    return (step.get("phase"), step.get("function"), step.get("line"), bool(step.get("continued")))


def align(left, right):
    """[(left index or None, right index or None)], in order: every step of each
    record once, matched steps side by side."""
    one_source = same_source(left, right)
    if one_source:
        keys = [[statement_key(step) for step in record["steps"]] for record in (left, right)]
    else:
        # A step that prints nothing matches nothing: it has no line to match by.
        keys = [
            [tuple(step["printed"]) or (side, index) for index, step in enumerate(record["steps"])]
            for side, record in enumerate((left, right))
        ]
    matcher = difflib.SequenceMatcher(None, keys[0], keys[1], autojunk=False)
    pairs, at_left, at_right = [], 0, 0
    for block in matcher.get_matching_blocks():
        lefts, rights = range(at_left, block.a), range(at_right, block.b)
        if one_source:  # statements of one source that did not both run
            pairs += [(index, None) for index in lefts] + [(None, index) for index in rights]
        else:
            pairs += list(itertools.zip_longest(lefts, rights))
        pairs += [(block.a + offset, block.b + offset) for offset in range(block.size)]
        at_left, at_right = block.a + block.size, block.b + block.size
    return pairs


def what_shows(record, index, holders_too):
    """What a step shows that the other run may not: what it printed, its holders'
    states (where both runs have the same holders to show), and its findings."""
    step = record["steps"][index]
    holders = sorted(
        f"{key}: {vocabulary.state(holder)}"
        for key, holder in (step["holders"].items() if holders_too else ())
    )
    found = sorted(
        vocabulary.finding(finding, record["ended"])
        for finding in record["findings"]
        if finding["step"] == index
    )
    return step["printed"], holders, found


def differs(left, right, pair):
    """Whether the two runs show something different at a pair of steps. A step
    the other run has no match for differs, but in a run of another source, where
    it differs only if it prints or finds something."""
    one_source = same_source(left, right)
    left_index, right_index = pair
    if left_index is None or right_index is None:
        if one_source:
            return True
        record, index = (left, left_index) if right_index is None else (right, right_index)
        return what_shows(record, index, False) != ([], [], [])
    return what_shows(left, left_index, one_source) != what_shows(right, right_index, one_source)


def first_difference(left, right, pairs):
    """The index of the first pair that differs, or None if none does."""
    return next((index for index, pair in enumerate(pairs) if differs(left, right, pair)), None)
