"""The learner's folder: a copy of each exercise, made as shipped on first use,
their progress, and, in .build/, what was built from them."""

import hashlib
import json
import shutil
from pathlib import Path

from . import manifest, sources


class Workspace:
    def __init__(self, folder):
        self.folder = Path(folder)
        self.progress_file = self.folder / "progress.json"
        self.scratch = self.folder / ".build"

    def progress(self):
        if self.progress_file.exists():
            return json.loads(self.progress_file.read_text(encoding="utf-8"))
        return {"current": manifest.exercises()[0].name, "passed": {}}

    def save(self, progress):
        self.folder.mkdir(parents=True, exist_ok=True)
        self.progress_file.write_text(json.dumps(progress, indent=1), encoding="utf-8")

    def make_current(self, name):
        progress = self.progress()
        progress["current"] = name
        self.save(progress)

    def files(self, name):
        """The learner's copy of the exercise, made as shipped on first use."""
        copy = self.folder / name
        if not copy.exists():
            # Made beside it and moved into place whole: a copy half made by a
            # check that was stopped is never taken for the learner's.
            made = copy.with_name(copy.name + ".new")
            shutil.rmtree(made, ignore_errors=True)
            made.mkdir(parents=True)
            sources.make_start(manifest.exercise(name), made)
            made.rename(copy)
        return copy

    def edited(self, name):
        """The file the learner edits."""
        return self.files(name) / manifest.exercise(name).edit

    def reset(self, name):
        shutil.rmtree(self.folder / name, ignore_errors=True)
        progress = self.progress()
        progress["passed"].pop(name, None)
        self.save(progress)
        return self.files(name)

    def listing(self):
        """A line for each exercise: done, current or to do."""
        progress = self.progress()
        lines = []
        for number, entry in enumerate(manifest.exercises(), 1):
            if entry.name in progress["passed"]:
                state = "done"
            else:
                state = "current" if entry.name == progress["current"] else "to do"
            lines.append(f"{number:2}. {entry.name:<32} {state}")
        return lines

    def fingerprint(self, name):
        digest = hashlib.sha256()
        for file in manifest.exercise(name).edited_files:
            digest.update((self.files(name) / file).read_bytes())
        return digest.hexdigest()
