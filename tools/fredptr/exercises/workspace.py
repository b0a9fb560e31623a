"""The learner's folder: a copy of each exercise, made as shipped on first use,
their progress, and, in .build/, what was built from them."""

import contextlib
import fcntl
import hashlib
import json
import os
import shutil
import sys
import tempfile
from pathlib import Path

from . import manifest, passes, sources


def write_whole(path, text):
    """Writes text to path whole or not at all, even where the machine stops
    meanwhile: to a file beside it, on the disk before it is renamed into place."""
    path = Path(path)
    descriptor, part = tempfile.mkstemp(dir=path.parent, prefix=f".{path.name}.")
    try:
        with os.fdopen(descriptor, "w", encoding="utf-8") as written:
            written.write(text)
            written.flush()
            os.fsync(written.fileno())
        os.replace(part, path)
    finally:
        Path(part).unlink(missing_ok=True)
    folder = os.open(path.parent, os.O_RDONLY)
    try:
        os.fsync(folder)  # the rename, too
    finally:
        os.close(folder)


def progress_damage(progress):
    """What is wrong with what progress.json holds, or None."""
    if not isinstance(progress, dict):
        return f"holds {'a ' + type(progress).__name__ if progress is not None else 'null'}"
    if not isinstance(progress.get("passed"), dict):
        return 'has no table of passes ("passed")'
    return None


class Workspace:
    def __init__(self, folder, warn=None):
        """warn(text) is told what was wrong with the progress kept, which is set
        aside; by default it goes to standard error."""
        self.folder = Path(folder)
        self.progress_file = self.folder / "progress.json"
        self.damaged_file = self.folder / "progress.json.damaged"
        self.scratch = self.folder / ".build"
        self.warn = warn or (lambda text: print(f"learn.py: {text}", file=sys.stderr))
        self.stuck = False  # damaged progress that cannot be set aside, said once

    def progress(self):
        """The learner's progress, {"current": NAME, "passed": {NAME: pass}}, as the
        last update left it (read while none is under way); as at the start where
        none is kept, or where what is kept is damaged: that is set aside, and said."""
        with self.progress_lock(fcntl.LOCK_SH):
            progress, damage = self.kept_progress()
        if damage:
            try:
                with self.progress_lock(fcntl.LOCK_EX):
                    self.set_aside()
            except OSError as error:
                self.cannot_set_aside(damage, error)
        return self.completed(progress)

    def read_progress(self):
        """The progress, read under the lock of an update, damaged progress set aside."""
        progress, damage = self.kept_progress()
        if damage:
            try:
                self.set_aside()
            except OSError as error:
                self.cannot_set_aside(damage, error)
        return self.completed(progress)

    def kept_progress(self):
        """(the progress kept, or None where there is none; what is wrong with it, or
        None)."""
        try:
            text = self.progress_file.read_bytes()
        except FileNotFoundError:
            return None, None
        except OSError as error:
            return None, f"cannot be read ({error.strerror})"
        try:
            progress = json.loads(text)
        except ValueError:
            return None, "is not whole" if text.strip() else "is empty"
        damage = progress_damage(progress)
        return (None, damage) if damage else (progress, None)

    def completed(self, progress):
        """progress, or the progress at the start, with a current exercise there is."""
        names = [entry.name for entry in manifest.exercises()]
        progress = progress or {"passed": {}}
        if progress.get("current") not in names:
            progress["current"] = names[0]
        return progress

    def set_aside(self):
        """Moves damaged progress (a file, or even a folder) out of the way, under the
        lock of updates, unless a check beside this one did meanwhile, and says so."""
        damage = self.kept_progress()[1]
        if damage is None:
            return  # set aside and written anew meanwhile
        if self.damaged_file.is_dir() and not self.damaged_file.is_symlink():
            shutil.rmtree(self.damaged_file)
        else:
            self.damaged_file.unlink(missing_ok=True)
        os.replace(self.progress_file, self.damaged_file)
        self.warn(
            f"{self.progress_file} {damage}: it is set aside as {self.damaged_file.name}, "
            "and your progress starts again (a check finds each pass anew)"
        )

    def cannot_set_aside(self, damage, error):
        if not self.stuck:
            self.stuck = True
            self.warn(
                f"{self.progress_file} {damage}, and cannot be set aside ({error.strerror}): "
                "your progress starts again, as it will each time until it can be"
            )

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
        """Written whole (write_whole): a reader finds the old progress or the new."""
        self.folder.mkdir(parents=True, exist_ok=True)
        write_whole(self.progress_file, json.dumps(progress, indent=1))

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
