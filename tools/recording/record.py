"""The record of one run: what gdb saw, turned into what it means.

The recorder (recorder.py) notes addresses and the Freds that lived there; this
module says, for every step, what each holder's state is, which Fred each life
is and where it came from, and what went wrong (the findings). The renderers
read nothing else.

The record, as `--json FILE` writes it:

    source    {"path", "text"}: the recorded file
    steps     one for each statement run, in order; each
                {"line", "last_line", "function", "code", "note", "printed",
                 "events", "holders"}
              holders: key -> {"kind", "state", "fred", "frame"} after the step, where
                key is a variable's name in main, "function::name" elsewhere,
                with ".member" and "[index]" for what is inside it;
                kind is "FredPtr", "unique_ptr", "pointer", "reference" or "value";
                state is "empty" (an owner holding nothing), "holds", "null" (a
                pointer), "dangling" (pointing at a destroyed Fred) or "unknown"
                (pointing at memory that is no Fred);
                fred is the Fred's identifier, or null; frame is the function
                whose variable it is (with " (call 2)" for a second call on the
                stack), or "globals"
              printed: the lines the step printed, with an identifier read
                from a destroyed Fred shown as "(read from freed memory)"
              events: what happened to Freds during the step, in order, each
                with after_line, how many of the step's printed lines came
                before it; an owner's end ("owner gone") names its holder and
                printed_line, the line its destructor printed, or null
    freds     id -> {"made", "copied_from", "destroyed"}: step indices (null if
              never destroyed) and the Fred it is a copy of (null if none)
    findings  each {"kind", "step", "fred", "message"}; kind is "leak", "shared",
              "use after destroy", "double delete", "empty dereference" or
              "step limit"
    ended     {"how": "exited", "status"}, {"how": "signal", "signal", "message"}
              or {"how": "step limit", "steps", "message"}

Indices in the file count steps from 0; everything shown to a reader counts
them from 1.
"""

import os
import re

OWNER_KINDS = ("FredPtr", "unique_ptr")


def shown_path(path):
    """A path as a reader of this machine's files would write it: relative to the
    current folder when it lies inside it, so a record does not depend on where the
    project is."""
    relative = os.path.relpath(path)
    return path if relative.startswith("..") else relative


def build(raw):
    """The record of a raw recording."""
    steps = [
        step_of(step, raw["steps"][index - 1]["holders"] if index else {})
        for index, step in enumerate(raw["steps"])
    ]
    holders_states(raw["steps"], steps)
    freds = {
        int(fred): {
            "made": life["made"],
            "copied_from": life["copied_from"],
            "destroyed": life["destroyed"],
        }
        for fred, life in sorted(raw["freds"].items(), key=lambda item: int(item[0]))
    }
    source = dict(raw["source"], path=shown_path(raw["source"]["path"]))
    record = {
        "program": shown_path(raw["program"]),
        "source": source,
        "steps": steps,
        "freds": freds,
        "ended": ended_of(raw["ended"]),
    }
    record["findings"] = findings(raw, record)
    return record


def step_of(step, holders_before):
    # An owner's end is told by the holder it was, if it was one seen, and by the
    # line its destructor printed, destroying what it pointed at, if it did.
    names = {seen["object"]: key for key, seen in holders_before.items()}
    events = []
    for index, event in enumerate(step["events"]):
        if event["event"] != "owner gone":
            events.append({key: value for key, value in event.items() if key != "address"})
        elif event["object"] in names:
            destroyed = next(
                (
                    later
                    for later in step["events"][index + 1 :]
                    if later["event"] in ("destroyed", "double delete")
                    and later["address"] == event["pointer"]
                ),
                None,
            )
            events.append(
                {
                    "event": "owner gone",
                    "holder": names[event["object"]],
                    "after_line": event["after_line"],
                    "printed_line": None if destroyed is None else destroyed["after_line"],
                }
            )
    result = {key: step[key] for key in ("line", "last_line", "function", "code", "note")}
    result["printed"] = printed_of(step["printed"], events)
    result["events"] = events
    return result


def printed_of(lines, events):
    """The lines a step printed. A destroyed Fred's identifier, read from freed
    memory, is garbage that differs from build to build: it is shown as such."""
    freed = {
        event["after_line"]
        for event in events
        if event["event"] == "double delete"
        or (event["event"] == "use after destroy" and event.get("how") == "service called")
    }
    return [
        re.sub(r"ID=-?\d+$", "ID=(read from freed memory)", line) if index in freed else line
        for index, line in enumerate(lines)
    ]


def holders_states(raw_steps, steps):
    """Each holder's state after each step, in the order the holders first appeared.
    A pointer keeps pointing at the Fred it pointed at while its value stays the
    same, even when a new Fred is made where the old one was: it dangles. An owner
    holds whatever lives where it points."""
    previous, order = {}, {}
    for raw_step, step in zip(raw_steps, steps):
        for key in sorted(raw_step["holders"]):
            order.setdefault(key, len(order))
        holders = {}
        for key in sorted(raw_step["holders"], key=order.get):
            holders[key] = state_of(raw_step["holders"][key], previous.get(key))
        step["holders"] = holders
        previous = {
            key: dict(seen, state=holders[key]["state"], fred=holders[key]["fred"])
            for key, seen in raw_step["holders"].items()
        }


def state_of(seen, before):
    kind = seen["kind"]
    if (
        kind in ("pointer", "reference")
        and before is not None
        and before["address"] == seen["address"]
        and before["state"] in ("holds", "dangling")
        and seen["fred"] != before["fred"]
    ):
        state, fred = "dangling", before["fred"]
    elif seen["address"] == 0:
        state, fred = "empty" if kind in OWNER_KINDS else "null", None
    elif seen["fred"] is not None:
        state, fred = "holds", seen["fred"]
    elif seen["was"] is not None:
        state, fred = "dangling", seen["was"]
    else:
        state, fred = "unknown", None
    return {"kind": kind, "state": state, "fred": fred, "frame": seen["frame"]}


def ended_of(ended):
    if ended is None:
        return {"how": "exited", "status": None}
    return {key: value for key, value in ended.items() if key != "backtrace"}


def findings(raw, record):
    found = []
    steps = record["steps"]

    def add(kind, step, fred, message):
        found.append({"kind": kind, "step": step, "fred": fred, "message": message})

    for index, step in enumerate(steps):
        for event in step["events"]:
            if event["event"] == "use after destroy":
                add(
                    "use after destroy",
                    index,
                    event["fred"],
                    f"Fred {event['fred']} is used after it was destroyed " f"({event['how']})",
                )
            elif event["event"] == "double delete":
                add(
                    "double delete",
                    index,
                    event["fred"],
                    f"Fred {event['fred']} is destroyed a second time",
                )
    shared_before = set()
    for index, step in enumerate(steps):
        owners = {}
        for key, holder in step["holders"].items():
            if holder["kind"] in OWNER_KINDS and holder["state"] == "holds":
                owners.setdefault(holder["fred"], {})[
                    raw["steps"][index]["holders"][key]["object"]
                ] = key
        shared = {fred: keys for fred, keys in owners.items() if len(keys) > 1}
        for fred, keys in shared.items():
            if fred not in shared_before:
                names = sorted(keys.values())
                add(
                    "shared",
                    index,
                    fred,
                    f"Fred {fred} has two owners at once: " + " and ".join(names),
                )
        shared_before = set(shared)
    for fred, index in leaks(raw, record).items():
        add("leak", index, fred, f"Fred {fred} is still alive and nothing points at it any more")
    ended = raw["ended"] or {}
    if ended.get("how") == "signal" and is_empty_dereference(ended.get("backtrace", [])):
        add("empty dereference", len(steps) - 1, None, ended.get("message", ""))
    if ended.get("how") == "step limit":
        add("step limit", len(steps) - 1, None, ended["message"])
    found.sort(key=lambda finding: finding["step"])
    return found


def leaks(raw, record):
    """Each leaked Fred and the step after which nothing pointed at it again: it was
    left unreferenced then, and stayed so, alive, to the end of the run."""
    if record["ended"]["how"] != "exited":
        return {}
    result = {}
    for fred, life in record["freds"].items():
        if life["destroyed"] is not None:
            continue
        first = None
        for index in range(len(raw["steps"]) - 1, life["made"] - 1, -1):
            if fred in raw["steps"][index]["unreferenced"]:
                first = index
            else:
                break
        if first is not None:
            result[fred] = first
    return result


def is_empty_dereference(backtrace):
    for inner, outer in zip(backtrace, backtrace[1:]):
        if inner.endswith("__assert_fail") and outer.startswith("FredPtr::operator"):
            return True
    return False


# Words for what the record holds, shared by the renderers.


def state_text(holder):
    """A holder's state in a few words: "Fred 4", "empty", "dangling (Fred 0)"."""
    if holder is None:
        return "—"
    return {
        "holds": f"Fred {holder['fred']}",
        "dangling": f"dangling (Fred {holder['fred']})",
        "empty": "empty",
        "null": "null",
        "unknown": "not a Fred",
    }[holder["state"]]


def holder_keys(record):
    """Every holder that ever existed, in the order they first appeared."""
    keys = {}
    for step in record["steps"]:
        keys.update(dict.fromkeys(step["holders"]))
    return list(keys)


def changes(before, after):
    """What a step changed in its holders, as (key, text) in order: a new or changed
    state, or "gone" for one no longer there."""
    result = [
        (key, state_text(holder)) for key, holder in after.items() if before.get(key) != holder
    ]
    return result + [(key, "gone") for key in before if key not in after]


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
            ("nothing", False, owner)
            for where, owner in nothing
            if where == index or (index == len(lines) and where > index)
        ]
        if index < len(lines):
            text = lines[index]
            items.append(
                ("(empty line)", False, None) if text == "" else (text, True, owner_of.get(index))
            )
    return items


def ending_text(ended):
    if ended["how"] == "exited":
        return f"exited with status {ended['status']}"
    if ended["how"] == "signal":
        return f"ended by {ended['signal']}" + (f": {ended['message']}" if ended["message"] else "")
    return ended["message"]
