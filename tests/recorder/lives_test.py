"""The ledger of Freds' lives, fed the calls a program makes."""

import unittest

from fakes import FakeTarget, call
from fredptr.recording.lives import Lives

COPY = "Fred::Fred(Fred const&)"


class LivesTest(unittest.TestCase):
    def setUp(self):
        self.target = FakeTarget()
        self.events = []
        self.lives = Lives(self.target, self.events.append)
        self.lives.stack = (0x7000, 0x8000)

    def make(self, address, function="Fred::Fred()", source=0, caller_in_program=True):
        self.lives.fred_made(call(function, address, source, caller_in_program))
        self.target.next_id += 1

    def destroy(self, address):
        self.lives.fred_destroyed(call("Fred::~Fred()", address))

    def test_a_copy_names_its_source_and_takes_the_next_identifier(self):
        self.make(0x100)
        self.make(0x200, COPY, source=0x100)
        self.assertEqual(self.lives.live, {0x100: 0, 0x200: 1})
        self.assertEqual(self.events[-1], {"event": "copied", "fred": 1, "from": 0})

    def test_what_is_done_to_a_destroyed_fred_is_an_event(self):
        # (what is done after Fred 0 at 0x100 was destroyed, the event it gives)
        cases = [
            ("destroyed again", "Fred::~Fred()", {"event": "double delete", "fred": 0}),
            ("serviced", "Fred::service() const", {"event": "use after destroy", "fred": 0}),
            ("copied from", COPY, {"event": "use after destroy", "fred": 0}),
        ]
        for name, function, expected in cases:
            with self.subTest(name):
                self.setUp()
                self.make(0x100)
                self.destroy(0x100)
                {
                    "Fred::~Fred()": self.lives.fred_destroyed,
                    "Fred::service() const": self.lives.fred_serviced,
                    COPY: self.lives.fred_made,
                }[function](call(function, 0x900 if function == COPY else 0x100, 0x100))
                event = self.events[-2 if function == COPY else -1]
                self.assertEqual({key: event[key] for key in expected}, expected)

    def test_a_service_names_the_live_fred_it_served(self):
        self.make(0x100)
        self.make(0x200)
        self.lives.fred_serviced(call("Fred::service() const", 0x200))
        self.assertEqual(self.events[-1], {"event": "serviced", "fred": 1})

    def test_a_destroyed_address_remembers_its_last_fred(self):
        self.make(0x100)
        self.destroy(0x100)
        self.assertEqual((self.lives.live, self.lives.dead), ({}, {0x100: 0}))
        self.assertEqual(self.lives.freds[0]["destroyed"], 0)

    def test_only_freds_the_learner_made_off_the_stack_can_leak(self):
        self.make(0x100)
        self.make(0x7100)  # a local Fred
        self.make(0x200, caller_in_program=False)  # made inside the standard library
        self.assertEqual(
            [self.lives.freds[fred]["in_sight"] for fred in range(3)], [True, False, False]
        )

    def test_an_owner_gone_names_what_it_held(self):
        self.lives.owner_made(call("FredPtr::FredPtr(Fred*)", 0x7200), "FredPtr")
        self.target.owner_pointers[0x7200] = 0x100
        self.assertEqual(self.lives.owned(), {0x100})
        self.lives.owner_destroyed(call("FredPtr::~FredPtr()", 0x7200))
        self.assertEqual(
            self.events[-1], {"event": "owner gone", "object": 0x7200, "pointer": 0x100}
        )
        self.assertEqual(self.lives.owners, {})


if __name__ == "__main__":
    unittest.main()
