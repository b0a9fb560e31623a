"""The record of one run: what gdb saw, turned into what it means.

The recorder (recorder.py) notes addresses and the Freds that lived there; this
module says, for every step, what each holder's state is, which Fred each life
is and where it came from, and what went wrong (the findings). The renderers
read nothing else.

The record, as `--json FILE` writes it (facts only: vocabulary.py has the words):

    program   the program's path, relative to the project's root when inside it
    source    {"path", "text"}: the recorded file, its path as the program's
    steps     one for each statement run, in order; each
                {"line", "last_line", "function", "code", "note", "printed",
                 "events", "holders"}; a step that is no statement of the file
                has "phase", "before main" or "after main", and line, last_line
                and function null; one where a caller's statement goes on once
                its callee has returned has "continued": true
              holders: key -> {"kind", "state", "fred", "frame"} after the step, where
                key is a variable's name in main, "function::name" elsewhere,
                with ".member" and "[index]" for what is inside it (a
                std::vector's and a std::array's elements among them);
                kind is "FredPtr", "unique_ptr", "shared_ptr" (with "count", how
                many share what it points at), "pointer", "reference" or "value";
                state is "empty" (an owner holding nothing), "holds", "null" (a
                pointer), "dangling" (pointing at a destroyed Fred) or "unknown"
                (pointing at memory that is no Fred);
                fred is the Fred's identifier, or null; frame is the function
                whose variable it is (with " (call 2)" for a second call on the
                stack), or "globals"; "aliases", where there are any, lists the
                other names of the same object (a return value made in place is
                the caller's variable and the callee's at once)
              elsewhere: Fred -> where a live Fred that no holder holds is held,
                when something still points at it: the name of a variable whose
                own memory has it, or null for where the recorder does not look
                (absent when there is no such Fred)
              printed: the lines the step printed, with an identifier read
                from a destroyed Fred shown as "(read from freed memory)"
              events: what happened to Freds during the step, in order, each
                with after_line, how many of the step's printed lines came
                before it: "made" and "copied" {"fred", "from"}, "destroyed"
                and "double delete" {"fred"}, "use after destroy" {"fred",
                "how"}, and, in a record asked to keep them, "serviced"
                {"fred"}; an owner's end ("owner gone") names its holder and
                printed_line, the line its destructor printed, or null
    freds     id -> {"made", "copied_from", "destroyed"}: step indices (null if
              never destroyed) and the Fred it is a copy of (null if none)
    findings  each {"kind", "step", "fred"}, with what the kind needs: "holders"
              (the owners, for "shared"), "how" (for "use after destroy"),
              "message" (the assertion's, for "empty dereference") and "owned"
              (for a "leak" lost with its owner, on the heap); kind is
              "leak", "shared", "use after destroy", "double delete", "empty
              dereference", "step limit" or "time limit"; a shared finding's
              owner that is no holder is "an owner out of sight"
    warnings  what the record cannot be true to, each once: "threads" (more than
              one thread ran), "fork" (the program forked; the child ran on,
              unrecorded), "own buffering" (the program buffers its standard
              output itself, so lines may show on later steps) or "static" (a
              static build, whose output nothing can unbuffer)
    ended     {"how": "exited", "status"}, {"how": "signal", "signal", "message"}
              (message: the program's last line on standard error) or
              {"how": "step limit", "steps", "unfinished"} (unfinished: the
              limit stopped a step that did not end), {"how": "time limit",
              "seconds", "steps"} or {"how": "recorder failure", "steps",
              "message"} (the recorder itself failed: what it had recorded is
              kept)

Indices in the file count steps from 0; everything shown to a reader counts
them from 1.
"""

import os
import re
from pathlib import Path

from .kinds import EMPTY_KINDS, OBJECT_KINDS, OWNER_KINDS

ROOT = Path(__file__).resolve().parents[3]
OUT_OF_SIGHT = "an owner out of sight"


def shown_path(path):
    """A path relative to the project's root when it lies inside it, so that a
    record depends neither on where the project is nor on the current folder."""
    relative = os.path.relpath(path, ROOT)
    return path if relative.startswith("..") else relative


def build(raw, services=False):
    """The record of a raw recording; with the services of live Freds as events
    where asked for (services): what checks which Fred does what wants them, and
    a view has nothing to show of them."""
    steps = [
        step_of(step, raw["steps"][index - 1]["holders"] if index else {}, services)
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
        "warnings": list(raw.get("warnings", [])),
    }
    record["findings"] = findings(raw, record)
    return record


def from_json(data):
    """The record that --json wrote, as build() makes it: JSON keeps the Freds'
    numbers, the keys of "freds", as strings, and the views look them up as numbers."""
    return dict(data, freds={int(fred): life for fred, life in data["freds"].items()})


def one_name_each(holders):
    """The holders of one step, each object once: under the name of the outermost
    frame that has it (which outlives the others), with its other names as
    aliases. The raw holders come newest frame first."""
    by_object, order = {}, []
    for key, seen in holders.items():
        identity = (seen["object"], seen["kind"]) if seen["kind"] in OBJECT_KINDS else key
        if identity not in by_object:
            order.append(identity)
        by_object.setdefault(identity, []).append(key)
    merged = {}
    for identity in order:
        *others, key = by_object[identity]
        merged[key] = dict(holders[key], aliases=others) if others else holders[key]
    return merged


def step_of(step, holders_before, services=False):
    """A raw step as the record has it: its events named by holder (the services
    of live Freds left out, unless asked for), its lines."""
    # An owner's end is told by the holder it was, if it was one seen, and by the
    # line its destructor printed, destroying what it pointed at, if it did.
    names = {seen["object"]: key for key, seen in holders_before.items()}
    events = []
    for index, event in enumerate(step["events"]):
        if event["event"] == "serviced" and not services:
            continue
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
    for mark in ("phase", "continued"):
        if step.get(mark):
            result[mark] = step[mark]
    if step.get("elsewhere"):
        result["elsewhere"] = {int(fred): inside for fred, inside in step["elsewhere"].items()}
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
        seen_now = one_name_each(raw_step["holders"])
        for key in sorted(seen_now):
            order.setdefault(key, len(order))
        holders = {}
        for key in sorted(seen_now, key=order.get):
            holders[key] = state_of(seen_now[key], previous.get(key))
        step["holders"] = holders
        previous = {
            key: dict(seen, state=holders[key]["state"], fred=holders[key]["fred"])
            for key, seen in seen_now.items()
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
        state, fred = "empty" if kind in EMPTY_KINDS else "null", None
    elif seen["fred"] is not None:
        state, fred = "holds", seen["fred"]
    elif seen["was"] is not None:
        state, fred = "dangling", seen["was"]
    else:
        state, fred = "unknown", None
    holder = {"kind": kind, "state": state, "fred": fred, "frame": seen["frame"]}
    if kind == "shared_ptr":
        holder["count"] = seen.get("count", 0)
    if seen.get("aliases"):
        holder["aliases"] = seen["aliases"]
    return holder


def ended_of(ended):
    if ended is None:
        return {"how": "exited", "status": None}
    return {key: value for key, value in ended.items() if key != "backtrace"}


def findings(raw, record):
    found = []
    steps = record["steps"]

    def add(kind, step, fred, **facts):
        found.append({"kind": kind, "step": step, "fred": fred, **facts})

    for index, step in enumerate(steps):
        for event in step["events"]:
            if event["event"] == "use after destroy":
                add("use after destroy", index, event["fred"], how=event["how"])
            elif event["event"] == "double delete":
                add("double delete", index, event["fred"])
    shared_before = set()
    for index, step in enumerate(steps):
        owners = owners_of(raw["steps"][index])
        shared = {fred: keys for fred, keys in owners.items() if len(keys) > 1}
        for fred, keys in shared.items():
            if fred not in shared_before:
                add("shared", index, fred, holders=sorted(keys))
        shared_before = set(shared)
    for fred, index in leaks(raw, record).items():
        # Lost with an owner that still holds it, on the heap: lost too.
        if fred in (raw["steps"][index].get("owners") or {}).values():
            add("leak", index, fred, owned=True)
        else:
            add("leak", index, fred)
    ended = raw["ended"] or {}
    if ended.get("how") == "signal" and is_empty_dereference(ended.get("backtrace", [])):
        add("empty dereference", len(steps) - 1, None, message=ended.get("message", ""))
    if ended.get("how") in ("step limit", "time limit"):
        add(ended["how"], len(steps) - 1, None)
    found.sort(key=lambda finding: finding["step"])
    return found


def owners_of(raw_step):
    """Fred -> the owners holding it after a step: every live owner, seen or not,
    by its holder's key where it is one (the outermost name of an object with
    two, as one_name_each keeps), or as an owner out of sight."""
    names = {
        seen["object"]: key
        for key, seen in raw_step["holders"].items()
        if seen["kind"] in OWNER_KINDS
    }
    live = raw_step.get("owners")
    if live is None:  # a raw record without its live owners: the holders alone
        live = {
            str(seen["object"]): seen["fred"]
            for seen in raw_step["holders"].values()
            if seen["kind"] in OWNER_KINDS
        }
    owners = {}
    for address, fred in live.items():
        if fred is not None:
            owners.setdefault(fred, []).append(names.get(int(address), OUT_OF_SIGHT))
    return owners


def leaks(raw, record):
    """Each leaked Fred and the step after which nothing pointed at it again: it was
    left unreferenced then, and stayed so, alive, to the end of the run, however
    the run ended (a leak is not undone by a later crash). A limit that stopped
    the program inside a step leaves its last state unknown: nothing is a leak
    for it alone."""
    ended = record["ended"]
    last = len(raw["steps"]) - 1
    if ended["how"] in ("time limit", "recorder failure") or ended.get("unfinished"):
        last -= 1
    result = {}
    for fred, life in record["freds"].items():
        if life["destroyed"] is not None:
            continue
        first = None
        for index in range(last, life["made"] - 1, -1):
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


def changed(before, after):
    """Whether a holder differs after a step: another name for it is no change."""
    if before is None or after is None:
        return before is not after

    def plain(holder):
        return {key: value for key, value in holder.items() if key != "aliases"}

    return plain(before) != plain(after)


def holder_keys(record):
    """Every holder that ever existed, in the order they first appeared."""
    keys = {}
    for step in record["steps"]:
        keys.update(dict.fromkeys(step["holders"]))
    return list(keys)


def allocation_failures(record):
    """For each Fred the program makes, what its allocation failing would leave:
    {"step", "printed_before", "unwound", "emptied"}: the lines out before it, the
    (owner, Fred) pairs the owners made so far destroy as they unwind, in reverse
    order of their making, and the owners left empty because the statement had
    destroyed their Fred already. An owner the statement was making never was."""
    failures, printed_before, before = [], 0, {}
    for index, step in enumerate(record["steps"]):
        destroyed = set()
        owners = [
            (key, holder["fred"])
            for key, holder in reversed(before.items())
            if holder["kind"] in OWNER_KINDS and holder["state"] == "holds"
        ]
        for event in step["events"]:
            if event["event"] == "destroyed":
                destroyed.add(event["fred"])
            if event["event"] not in ("made", "copied"):
                continue
            failures.append(
                {
                    "step": index,
                    "printed_before": printed_before + event["after_line"],
                    "unwound": [(key, fred) for key, fred in owners if fred not in destroyed],
                    "emptied": [key for key, fred in owners if fred in destroyed],
                }
            )
        printed_before += len(step["printed"])
        before = step["holders"]
    return failures
