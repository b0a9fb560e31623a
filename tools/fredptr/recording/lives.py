"""The life of every Fred, from the calls the recorder watches: which Fred lives at
which address, which died there, and which owners exist. Its watchers are called
at the first instruction of Fred's and the owners' constructors and destructors
and of Fred::service, with the call (a target.Call); each notes what it saw as
an event of the open step.

It reads Fred::s_nextId by that name, through values: the identifier the Fred
being made takes.
"""


class Lives:
    def __init__(self, values, note):
        """values reads the program's memory (gdb_values.GdbValues); note(event)
        files an event with the step it happened in; step() is the index of that
        step."""
        self.values = values
        self.note = note
        self.step = lambda: 0
        self.before = lambda: None  # called as each watched call begins
        self.freds = {}  # id -> its life
        self.live = {}  # address -> id of the Fred living there
        self.dead = {}  # address -> id of the last Fred destroyed there
        self.owners = {}  # address -> kind, for every FredPtr and unique_ptr alive
        self.serials = {}  # address -> which owner made there it is, counting from 1
        self.made_owners = 0
        self.ended_owners = set()  # addresses of owners destroyed since one was made there
        self.stack = (0, 0)  # where the program's stack is

    def fred_made(self, call):
        self.before()
        fred = self.values.next_fred_id()
        copy = call.function.startswith("Fred::Fred(Fred const")
        source_fred = None
        if copy:
            source_fred = self.live.get(call.second)
            if source_fred is None and call.second in self.dead:
                source_fred = self.dead[call.second]
                self.note({"event": "use after destroy", "fred": source_fred, "how": "copied from"})
        self.live[call.this] = fred
        self.freds[fred] = {
            "made": self.step(),
            "copied_from": source_fred,
            "destroyed": None,
            "address": call.this,
            # Made by the program's own code, in any of its files, and not on the
            # stack: a leak if lost.
            "in_sight": call.caller_in_program and not self.stack[0] <= call.this < self.stack[1],
        }
        self.note({"event": "copied" if copy else "made", "fred": fred, "from": source_fred})

    def fred_destroyed(self, call):
        self.before()
        this = call.this
        if this in self.live:
            fred = self.live.pop(this)
            self.dead[this] = fred
            self.freds[fred]["destroyed"] = self.step()
            self.note({"event": "destroyed", "fred": fred, "address": this})
        elif this in self.dead:
            self.note({"event": "double delete", "fred": self.dead[this], "address": this})

    def fred_serviced(self, call):
        self.before()
        this = call.this
        if this in self.live:
            self.note({"event": "serviced", "fred": self.live[this]})
        elif this in self.dead:
            self.note(
                {"event": "use after destroy", "fred": self.dead[this], "how": "service called"}
            )

    def owner_made(self, call, kind):
        self.before()
        this = call.this
        self.owner_seen(this, kind)

    def owner_seen(self, address, kind):
        """An owner at address from now on: one made by a watched constructor, or
        an empty unique_ptr, which the compiler writes in place with no call."""
        self.owners[address] = kind
        self.ended_owners.discard(address)
        self.made_owners += 1
        self.serials[address] = self.made_owners

    def owner_destroyed(self, call):
        self.before()
        this = call.this
        kind = self.owners.pop(this, None)
        self.ended_owners.add(this)
        if kind is not None:
            pointer = self.values.owned_pointer(this, kind)
            self.note({"event": "owner gone", "object": this, "pointer": pointer})

    def owned(self):
        """The address each live owner points at."""
        return {self.values.owned_pointer(address, kind) for address, kind in self.owners.items()}

    def pointing(self, kind, frame, address, target):
        """A holder of this kind at address, pointing at target."""
        return {
            "kind": kind,
            "frame": frame,
            "object": address,
            "address": target,
            "fred": self.live.get(target),
            "was": self.dead.get(target),
        }
