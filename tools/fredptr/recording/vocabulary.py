"""The words every view of a record uses, and nothing else does: a holder's state,
a finding, how the program ended, what a step printed. The record holds facts
only; these put them into words. The page gets WORDS as data beside the record
and fills the same templates, so that a state reads the same everywhere.

A template names the facts it takes in braces: "Fred {fred}".
"""

import re

from .record import changed

WORDS = {
    # Each state in three lengths: a lane's mark in the picture, a table's cell,
    # and a sentence's words.
    "states": {
        "holds": {"mark": "{fred}", "short": "Fred {fred}", "long": "holds Fred {fred}"},
        "dangling": {
            "mark": "{fred}",
            "short": "dangling (Fred {fred})",
            "long": "dangling: Fred {fred} was destroyed",
        },
        "empty": {"mark": "empty", "short": "empty", "long": "empty"},
        "null": {"mark": "null", "short": "null", "long": "null"},
        "unknown": {"mark": "?", "short": "not a Fred", "long": "points at no Fred"},
    },
    "gone": "gone",
    # A live Fred no holder holds, which something still points at.
    "elsewhere": {
        "inside": "held inside {key}",
        "unseen": "held where the recorder does not look",
    },
    "warnings": {
        "threads": "more than one thread ran: holders are the recorded thread's, "
        "and other threads' events fall on its steps",
        "fork": "the program forked: the child ran on unrecorded, and what it "
        "printed may be on any step",
        "own buffering": "the program buffers its standard output itself "
        "(sync_with_stdio(false)): printed lines may show on later steps",
        "static": "a static build: its standard output cannot be unbuffered, so "
        "printed lines may show on later steps",
    },
    "shared by": "{state}, shared by {count}",
    "not yet": "—",
    "findings": {
        "leak": "Fred {fred} is still alive and nothing points at it any more",
        "leak with its owner": "Fred {fred} is still alive, and so is its owner, but nothing "
        "reaches the owner any more",
        "shared": "Fred {fred} has two owners at once: {holders}",
        "use after destroy": "Fred {fred} is used after it was destroyed ({how})",
        "double delete": "Fred {fred} is destroyed a second time",
        "empty dereference": "{message}",
        "step limit": "{ending}",
        "time limit": "{ending}",
    },
    "endings": {
        "exited": "exited with status {status}",
        "signal": "ended by {signal}",
        "signal with message": "ended by {signal}: {message}",
        "step limit": "stopped after {steps} steps",
        "step limit unfinished": "stopped in step {steps}, which did not end",
        "time limit": "stopped by the time limit of {seconds} s, in step {steps}",
        "recorder failure": "not recorded past step {steps}: the recorder failed ({message})",
    },
    "printed": {"empty line": "(empty line)", "nothing": "nothing"},
    # The steps that are no statement of the file.
    "phases": {"before main": "(before main)", "after main": "(after main returns)"},
    # A step where a caller's statement goes on once its callee has returned.
    "continued": "{code} (continued)",
    # One object under two names: "in_place, also made::local".
    "aliases": "{key}, also {aliases}",
}

FIELD = re.compile(r"\{(\w+)\}")


def fill(template, facts):
    """A template with each named fact put in."""
    return FIELD.sub(lambda match: str(facts[match[1]]), template)


def state(holder, length="short"):
    """A holder's state: "Fred 4" (short), "holds Fred 4" (long), "4" (mark); a
    std::shared_ptr's says how many share its Fred."""
    words = fill(WORDS["states"][holder["state"]][length], holder)
    if holder.get("kind") == "shared_ptr" and holder["state"] == "holds" and length != "mark":
        words = fill(WORDS["shared by"], {"state": words, "count": holder["count"]})
    return words


def ending(ended):
    """How the program ended: "exited with status 0", "ended by SIGABRT: ..."."""
    how = ended["how"]
    if how == "signal" and ended.get("message"):
        how = "signal with message"
    elif how == "step limit" and ended.get("unfinished"):
        how = "step limit unfinished"
    return fill(WORDS["endings"][how], ended)


def finding(found, ended):
    """A finding's sentence."""
    facts = dict(found, holders=" and ".join(found.get("holders", ())), ending=ending(ended))
    kind = "leak with its owner" if found.get("owned") else found["kind"]
    return fill(WORDS["findings"][kind], facts)


def elsewhere(inside):
    """Where a Fred no holder holds is held: inside a variable, or unseen."""
    if inside is None:
        return WORDS["elsewhere"]["unseen"]
    return fill(WORDS["elsewhere"]["inside"], {"key": inside})


def statement(step):
    """What a step ran: its statement, or what runs before or after main."""
    if step.get("phase"):
        return WORDS["phases"][step["phase"]]
    if step.get("continued"):
        return fill(WORDS["continued"], step)
    return step["code"]


def holder_name(key, holder):
    """A holder's name, with its other names where it has them."""
    if not holder or not holder.get("aliases"):
        return key
    return fill(WORDS["aliases"], {"key": key, "aliases": ", ".join(holder["aliases"])})


def changes(before, after):
    """What a step changed in its holders, as (key, "name: state") in order: a new
    or changed state, or "gone" for one no longer there."""
    result = [
        (key, f"{holder_name(key, holder)}: {state(holder)}")
        for key, holder in after.items()
        if changed(before.get(key), holder)
    ]
    return result + [(key, f"{key}: {WORDS['gone']}") for key in before if key not in after]


def printed_items(step):
    """What the step printed, as (text, is_output, owner): each line, with the owner
    whose end printed it, and an owner whose end printed nothing said in words."""
    lines = step["printed"]
    owner_of = {}
    nothing = []  # (where among the lines, owner)
    for event in step["events"]:
        if event["event"] != "owner gone":
            continue
        if event["printed_line"] is not None and event["printed_line"] < len(lines):
            owner_of[event["printed_line"]] = event["holder"]
        else:
            nothing.append((event["after_line"], event["holder"]))
    items = []
    for index in range(len(lines) + 1):
        items += [
            (WORDS["printed"]["nothing"], False, owner)
            for where, owner in nothing
            if where == index or (index == len(lines) and where > index)
        ]
        if index < len(lines):
            text = lines[index]
            items.append(
                (WORDS["printed"]["empty line"], False, None)
                if text == ""
                else (text, True, owner_of.get(index))
            )
    return items
