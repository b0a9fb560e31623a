"""The record made from raw records written by hand: states, lives, findings and
paths, without gdb."""

import unittest

from raw import event, owner, pointer, raw, small_program, step
from fredptr.recording import record


def states(recorded, index):
    return {
        key: (holder["state"], holder["fred"])
        for key, holder in recorded["steps"][index]["holders"].items()
    }


class RecordTest(unittest.TestCase):
    def test_each_holders_state_after_each_step(self):
        recorded = record.build(small_program())
        self.assertEqual(states(recorded, 1), {"p": ("holds", 0), "q": ("holds", 1)})
        self.assertEqual(states(recorded, 3)["raw"], ("dangling", 2))
        self.assertEqual(states(recorded, 4)["raw"], ("holds", 3))
        self.assertEqual(states(recorded, 5)["raw"], ("null", None))
        self.assertEqual(states(recorded, 6), {})
        self.assertEqual(recorded["freds"][1], {"made": 1, "copied_from": 0, "destroyed": 6})

    def test_a_pointer_left_at_a_destroyed_freds_address_still_dangles_when_a_fred_is_made_there(
        self,
    ):
        steps = [
            step(1, "Fred* a = new Fred;", {"a": pointer(0x7000, 0x1000, 0)}),
            step(2, "delete a;", {"a": pointer(0x7000, 0x1000, was=0)}),
            step(
                3,
                "Fred* b = new Fred;",
                {"a": pointer(0x7000, 0x1000, 1, was=0), "b": pointer(0x7008, 0x1000, 1)},
            ),
        ]
        recorded = record.build(raw(steps, {0: (0, None, 1), 1: (2, None, None)}))
        self.assertEqual(states(recorded, 2), {"a": ("dangling", 0), "b": ("holds", 1)})

    def test_an_owners_end_is_told_by_its_name_and_the_line_it_printed(self):
        last = record.build(small_program())["steps"][-1]
        gone = [
            (e["holder"], e["printed_line"]) for e in last["events"] if e["event"] == "owner gone"
        ]
        self.assertEqual(gone, [("q", 0), ("p", 1)])

    def test_one_object_under_two_names_is_one_holder_with_aliases(self):
        # A return value made in place: the callee's local is the caller's variable.
        local = dict(owner(0x7000, 0x1000, 0), frame="make")
        steps = [step(5, "return local;", {"make::local": local, "a": owner(0x7000, 0x1000, 0)})]
        recorded = record.build(raw(steps, {0: (0, None, None)}))
        holders = recorded["steps"][0]["holders"]
        self.assertEqual(list(holders), ["a"])
        self.assertEqual(holders["a"]["aliases"], ["make::local"])
        self.assertEqual(recorded["findings"], [])

    def test_findings_and_their_steps(self):
        two_owners = {"a": owner(0x7000, 0x1000, 0), "b": owner(0x7008, 0x1000, 0)}
        # (what happens, raw steps, how the program ended, the findings as (kind, step, fred))
        cases = [
            ("a leak", small_program()["steps"], None, [("leak", 5, 3)]),
            (
                "two owners",
                [step(1, "FredPtr b(a.get());", two_owners), step(2, "}", two_owners)],
                None,
                [("shared", 0, 0)],
            ),
            (
                "a double delete and a use after destroy",
                [
                    step(
                        1,
                        "delete a;",
                        printed=["Fred::dtor ID=77"],
                        events=[
                            event("double delete", fred=0),
                            event("use after destroy", fred=0, how="service called"),
                        ],
                    )
                ],
                None,
                [("double delete", 0, 0), ("use after destroy", 0, 0)],
            ),
            (
                "an empty dereference",
                [step(1, "empty->service();")],
                {
                    "how": "signal",
                    "signal": "SIGABRT",
                    "message": "Assertion failed",
                    "backtrace": ["__assert_fail", "FredPtr::operator->() const", "main"],
                },
                [("empty dereference", 0, None)],
            ),
            (
                "the step limit",
                [step(1, "for (;;) {}")],
                {"how": "step limit", "steps": 1, "unfinished": False},
                [("step limit", 0, None)],
            ),
        ]
        for name, steps, ended, expected in cases:
            with self.subTest(name):
                recorded = record.build(raw(steps, {0: (0, None, None), 3: (4, None, None)}, ended))
                found = [(f["kind"], f["step"], f["fred"]) for f in recorded["findings"]]
                self.assertEqual(found, expected)

    def test_a_leak_stays_one_when_the_program_later_dies_but_not_when_a_limit_cuts_its_step(self):
        # (how the run ended, the leaks found)
        cases = [
            (
                {
                    "how": "signal",
                    "signal": "SIGABRT",
                    "message": "",
                    "backtrace": ["abort", "main"],
                },
                [("leak", 5, 3)],
            ),
            ({"how": "time limit", "seconds": 30, "steps": 7}, [("leak", 5, 3)]),
        ]
        for ended, expected in cases:
            with self.subTest(ended["how"]):
                data = small_program()
                data["ended"] = ended
                found = [
                    (f["kind"], f["step"], f["fred"])
                    for f in record.build(data)["findings"]
                    if f["kind"] == "leak"
                ]
                self.assertEqual(found, expected)
        # Unreferenced only in the step a limit cut short: no leak.
        data = small_program()
        data["steps"][5]["unreferenced"] = []
        data["ended"] = {"how": "time limit", "seconds": 30, "steps": 7}
        self.assertEqual([f["kind"] for f in record.build(data)["findings"]], ["time limit"])

    def test_an_owner_out_of_sight_shares_a_fred_with_a_holder(self):
        # FredPtr local(fred); many.emplace_back(fred): the second owner is in the
        # vector's memory, which is no holder.
        steps = [step(1, "many.emplace_back(fred);", {"local": owner(0x7000, 0x1000, 0)})]
        steps[0]["owners"] = {str(0x7000): 0, str(0x5000): 0}
        found = record.build(raw(steps, {0: (0, None, None)}))["findings"]
        self.assertEqual(
            found,
            [
                {
                    "kind": "shared",
                    "step": 0,
                    "fred": 0,
                    "holders": ["an owner out of sight", "local"],
                }
            ],
        )

    def test_services_are_events_only_in_a_record_asked_to_keep_them(self):
        steps = [
            step(1, "Fred* a = new Fred;", events=[event("made", fred=0, **{"from": None})]),
            step(2, "a->service();", events=[event("serviced", fred=0)]),
        ]
        data = raw(steps, {0: (0, None, None)})
        for services, expected in ((False, []), (True, [{"event": "serviced", "fred": 0}])):
            with self.subTest(services=services):
                recorded = record.build(data, services=services)
                kept = [dict(e, after_line=None) for e in recorded["steps"][1]["events"]]
                self.assertEqual(kept, [dict(e, after_line=None) for e in expected])
                self.assertEqual(recorded["steps"][0]["events"][0]["event"], "made")

    def test_an_identifier_read_from_freed_memory_is_masked(self):
        steps = [
            step(
                1,
                "delete a;",
                printed=["Fred::dtor ID=77", "Fred::dtor ID=1"],
                events=[event("double delete", 0, fred=0)],
            )
        ]
        printed = record.build(raw(steps, {}))["steps"][0]["printed"]
        self.assertEqual(printed, ["Fred::dtor ID=(read from freed memory)", "Fred::dtor ID=1"])

    def test_what_each_failed_allocation_would_unwind(self):
        failures = record.allocation_failures(record.build(small_program()))
        self.assertEqual(
            [(f["step"], f["printed_before"], f["unwound"]) for f in failures],
            [
                (0, 0, []),
                (1, 1, [("p", 0)]),
                (2, 2, [("q", 1), ("p", 0)]),
                (4, 4, [("q", 1), ("p", 0)]),
            ],
        )

    def test_paths_are_relative_to_the_projects_root_inside_it(self):
        inside = str(record.ROOT / "build" / "debug" / "src" / "fredptr-demo")
        recorded = record.build(
            raw([step(1, "}")], {}, program=inside, path=str(record.ROOT / "src" / "main.cpp"))
        )
        self.assertEqual(
            (recorded["program"], recorded["source"]["path"]),
            ("build/debug/src/fredptr-demo", "src/main.cpp"),
        )
        self.assertEqual(record.build(raw([step(1, "}")], {}))["program"], "/elsewhere/program")


if __name__ == "__main__":
    unittest.main()
