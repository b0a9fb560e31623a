"""The learner's progress as checks beside each other change it and a listing
reads it meanwhile."""

import tempfile
import threading
import unittest
from pathlib import Path

from fredptr.exercises.workspace import Workspace

KEPT = 300


class ProgressTest(unittest.TestCase):
    def test_a_reader_beside_updates_finds_each_whole_and_none_older_than_the_last(self):
        folder = Path(self.enterContext(tempfile.TemporaryDirectory()))
        workspace = Workspace(folder / "learn")
        workspace.update(lambda progress: None)
        seen, failed = [], []

        def keep(first):
            # Two writers, as two checks: each keeps passes of names of its own.
            for number in range(first, KEPT, 2):
                workspace.update(lambda progress: progress["passed"].update({str(number): "x"}))

        def read():
            try:
                while len(seen) == 0 or seen[-1] < KEPT:
                    seen.append(len(Workspace(folder / "learn").progress()["passed"]))
            except Exception as error:  # a half-written file, for one
                failed.append(error)

        threads = [threading.Thread(target=keep, args=(first,)) for first in (0, 1)]
        reader = threading.Thread(target=read)
        for thread in [reader, *threads]:
            thread.start()
        for thread in threads:
            thread.join()
        reader.join()
        self.assertEqual(failed, [])
        self.assertEqual(seen, sorted(seen), "a reader found fewer passes than before")
        self.assertEqual(len(workspace.progress()["passed"]), KEPT)
        leftovers = [path.name for path in (folder / "learn").iterdir()]
        self.assertEqual(sorted(leftovers), [".progress.lock", "progress.json"])


if __name__ == "__main__":
    unittest.main()
