"""The learner's folder: a copy of each exercise, made as shipped on first use,
their progress, and, in .build/, what was built from them."""

import contextlib
import fcntl
import hashlib
import json
import os
import shutil
import tempfile
from pathlib import Path

from . import manifest, passes, sources


class Workspace:
    def __init__(self, folder):
        self.folder = Path(folder)
        self.progress_file = self.folder / "progress.json"
        self.scratch = self.folder / ".build"

    def progress(self):
        """The progress as the last update left it: read while none is under way."""
        with self.progress_lock(fcntl.LOCK_SH):
            return self.read_progress()

    def read_progress(self):
        if self.progress_file.exists():
            return json.loads(self.progress_file.read_text(encoding="utf-8"))
        return {"current": manifest.exercises()[0].name, "passed": {}}

    @contextlib.contextmanager
    def progress_lock(self, kind):
        """Held while the progress is read (shared) or changed (exclusive); where
        learn/ is not there yet, a reader has nothing to wait for."""
        if kind == fcntl.LOCK_EX:
            self.folder.mkdir(parents=True, exist_ok=True)
        try:
            lock = open(self.folder / ".progress.lock", "a", encoding="utf-8")
        except OSError:
            if kind == fcntl.LOCK_EX:
                raise
            yield
            return
        with lock:
            fcntl.flock(lock, kind)
            yield

    def save(self, progress):
        """Written beside progress.json and moved over it: a reader finds the old
        progress or the new, whole."""
        self.folder.mkdir(parents=True, exist_ok=True)
        descriptor, part = tempfile.mkstemp(dir=self.folder, prefix=".progress.")
        try:
            with os.fdopen(descriptor, "w", encoding="utf-8") as written:
                written.write(json.dumps(progress, indent=1))
            os.replace(part, self.progress_file)
        finally:
            Path(part).unlink(missing_ok=True)

    def update(self, change):
        """Changes the progress by change(progress), one process at a time, read and
        written under one lock: checks beside each other each keep what they found."""
        with self.progress_lock(fcntl.LOCK_EX):
            progress = self.read_progress()
            change(progress)
            self.save(progress)

    def make_current(self, name):
        self.update(lambda progress: progress.update(current=name))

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
        self.update(lambda progress: progress["passed"].pop(name, None))
        return self.files(name)

    def pass_key(self, name):
        """What a pass of the exercise as the learner's files are now is kept by."""
        return passes.key_of(manifest.exercise(name), self.fingerprint(name))

    def standing(self, name, progress=None):
        """What the pass kept of the exercise, if any, is worth now (a passes.Standing)."""
        progress = self.progress() if progress is None else progress
        kept = progress["passed"].get(name)
        if kept is None:
            return passes.Standing.NONE
        return passes.standing(kept, self.pass_key(name))

    def keep_pass(self, name, key):
        self.update(lambda progress: progress["passed"].update({name: key.data()}))

    def forget_pass(self, name, files):
        """Forgets the pass of the exercise if it was of these very files (their
        digest), which no longer pass."""

        def forget(progress):
            earned = passes.kept(progress["passed"].get(name))
            if earned is not None and earned.files == files:
                del progress["passed"][name]

        self.update(forget)

    def write_compile_commands(self, entries):
        """learn/compile_commands.json, as entries (a list of its entries) say, where
        it says otherwise: whole or not at all, for an editor that reads it
        meanwhile."""
        file = self.folder / "compile_commands.json"
        text = json.dumps(entries, indent=1) + "\n"
        # An editor's aid, not the check's: where learn/ takes no file, what the
        # check writes next says so.
        with contextlib.suppress(OSError):
            if file.exists() and file.read_text(encoding="utf-8") == text:
                return
            self.folder.mkdir(parents=True, exist_ok=True)
            descriptor, part = tempfile.mkstemp(dir=self.folder, prefix=".compile_commands.")
            try:
                with os.fdopen(descriptor, "w", encoding="utf-8") as written:
                    written.write(text)
                os.replace(part, file)
            finally:
                Path(part).unlink(missing_ok=True)

    def listing(self):
        """A line for each exercise: done (or passed with an earlier checker, or
        changed since it passed), current or to do."""
        progress = self.progress()
        lines = []
        for number, entry in enumerate(manifest.exercises(), 1):
            standing = self.standing(entry.name, progress)
            if standing is not passes.Standing.NONE:
                state = standing.value
            else:
                state = "current" if entry.name == progress["current"] else "to do"
            lines.append(f"{number:2}. {entry.name:<32} {state}")
        return lines

    def fingerprint(self, name):
        """The digest of the learner's files of the exercise (as they are: one
        missing counts as missing)."""
        digest = hashlib.sha256()
        for file in manifest.exercise(name).edited_files:
            path = self.folder / name / file
            digest.update(path.read_bytes() if path.is_file() else f"no {file}\0".encode())
        return digest.hexdigest()
