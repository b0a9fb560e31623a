"""The identifiers that a variant's run gave its Freds, read from what it printed:

    made_identifiers(lines)     {0, 1, 2}: what each constructor line says was made
    from_freed_memory(lines)    the lines, with an identifier that no Fred was made
                                with (one read from a destroyed Fred's memory, which
                                varies from run to run) said so instead
"""

import re

MADE = ("Fred::ctor ID=", "Fred::copy ctor ID=")
FREED = "ID=(read from freed memory)"


def made_identifiers(lines):
    """The identifiers the run's Freds were made with, from its constructor lines."""
    return {int(line.rsplit("=", 1)[1]) for line in lines if line.startswith(MADE)}


def from_freed_memory(lines):
    """The lines with each identifier no Fred was made with said to be read from
    freed memory."""
    made = made_identifiers(lines)
    return [
        re.sub(r"ID=(-?\d+)", lambda found: found[0] if int(found[1]) in made else FREED, line)
        for line in lines
    ]
