"""The folder of compiled objects a learner's checks share."""

import os
import tempfile
import time
import unittest
from pathlib import Path

from fredptr.exercises import building


class PruneTest(unittest.TestCase):
    def test_objects_are_pruned_but_the_last_used_and_the_recently_used(self):
        # (objects used an hour ago, objects used now, how many to keep, how many stay)
        for old, recent, kept, staying in ((6, 1, 3, 3), (2, 3, 1, 3), (2, 0, 8, 2)):
            with self.subTest(
                old=old, recent=recent, kept=kept
            ), tempfile.TemporaryDirectory() as f:
                objects = Path(f)
                made = []
                for number in range(old + recent):  # each used a second after the last
                    made.append(objects / f"FredPtr-{number:016x}.o")
                    made[-1].write_bytes(b"")
                    used = time.time() - (3600 if number < old else 0) + number
                    os.utime(made[-1], (used, used))
                (objects / "Fred-0000000000000000.o").write_bytes(b"")  # another source's
                building.prune_objects(objects, kept=kept)
                self.assertEqual(sorted(objects.glob("FredPtr-*.o")), made[-staying:])
                self.assertTrue((objects / "Fred-0000000000000000.o").exists())


if __name__ == "__main__":
    unittest.main()
