"""Raw records made by hand, as the recorder would write them for small programs."""

MAIN = "main"


def owner(object_address, address, fred, kind="FredPtr"):
    return {
        "kind": kind,
        "frame": MAIN,
        "object": object_address,
        "address": address,
        "fred": fred,
        "was": None,
    }


def pointer(object_address, address, fred=None, was=None):
    return {
        "kind": "pointer",
        "frame": MAIN,
        "object": object_address,
        "address": address,
        "fred": fred,
        "was": was,
    }


def step(line, code, holders=None, printed=(), events=(), unreferenced=(), function=MAIN):
    return {
        "line": line,
        "last_line": line,
        "function": function,
        "code": code,
        "note": "",
        "printed": list(printed),
        "events": list(events),
        "holders": holders or {},
        "unreferenced": list(unreferenced),
    }


def event(kind, after_line=0, **facts):
    return {"event": kind, "after_line": after_line, **facts}


def raw(steps, freds, ended=None, program="/elsewhere/program", path="/elsewhere/main.cpp"):
    return {
        "program": program,
        "source": {"path": path, "text": "\n".join(s["code"] for s in steps)},
        "steps": steps,
        "freds": {
            str(fred): {
                "made": made,
                "copied_from": source,
                "destroyed": destroyed,
                "address": 0x1000 + 0x10 * fred,
                "in_sight": True,
            }
            for fred, (made, source, destroyed) in freds.items()
        },
        "ended": ended or {"how": "exited", "status": 0},
    }


def small_program():
    """FredPtr p(new Fred); FredPtr q(p); Fred* raw = new Fred; delete raw;
    raw = new Fred; raw = nullptr; and the owners die: Fred 3 leaks."""
    p, q, r = 0x7000, 0x7008, 0x7010
    fred = {n: 0x1000 + 0x10 * n for n in range(4)}

    def owners():
        return {"p": owner(p, fred[0], 0), "q": owner(q, fred[1], 1)}

    def raw_made(line, code, made):
        """A statement that makes a Fred for raw, beside the two owners."""
        return step(
            line,
            code,
            {**owners(), "raw": pointer(r, fred[made], made)},
            [f"Fred::ctor ID={made}"],
            [event("made", 0, fred=made, **{"from": None})],
        )

    return raw(
        [
            step(
                2,
                "FredPtr p(new Fred);",
                {"p": owners()["p"]},
                ["Fred::ctor ID=0"],
                [event("made", 0, fred=0, **{"from": None})],
            ),
            step(
                3,
                "FredPtr q(p);",
                owners(),
                ["Fred::copy ctor ID=1"],
                [event("copied", 0, fred=1, **{"from": 0})],
            ),
            raw_made(4, "Fred* raw = new Fred;", 2),
            step(
                5,
                "delete raw;",
                {**owners(), "raw": pointer(r, fred[2], was=2)},
                ["Fred::dtor ID=2"],
                [event("destroyed", 0, fred=2, address=fred[2])],
            ),
            raw_made(6, "raw = new Fred;", 3),
            step(7, "raw = nullptr;", {**owners(), "raw": pointer(r, 0)}, unreferenced=[3]),
            step(
                8,
                "}",
                {},
                ["Fred::dtor ID=1", "Fred::dtor ID=0"],
                [
                    event("owner gone", 0, object=q, pointer=fred[1]),
                    event("destroyed", 0, fred=1, address=fred[1]),
                    event("owner gone", 1, object=p, pointer=fred[0]),
                    event("destroyed", 1, fred=0, address=fred[0]),
                ],
                unreferenced=[3],
            ),
        ],
        {0: (0, None, 6), 1: (1, 0, 6), 2: (2, None, 3), 3: (4, None, None)},
    )
