"""The kinds of holder of a Fred, which the run under gdb notes and the record reads."""

OWNER_KINDS = ("FredPtr", "unique_ptr")  # sole owners
EMPTY_KINDS = (*OWNER_KINDS, "shared_ptr")  # what holds nothing is empty, not null
# Kinds of holder whose address is the object itself: two names at one address
# are one holder. Two references to one Fred are two holders.
OBJECT_KINDS = (*EMPTY_KINDS, "pointer", "value")
