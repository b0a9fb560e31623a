"""The watch mode: checks the current exercise, and again as soon as it is saved,
told by inotify or, where that cannot be had, by looking twice a second; takes
the learner's keys as they are pressed."""

import contextlib
import ctypes
import os
import select
import sys
import termios
import time
import tty

from . import manifest
from .checking import check
from .verdicts import CannotCheck, could_not_run


class Inotify:
    """Linux's word that something changed in a folder: select waits on it, so a
    save is seen at once. Editors that save by writing a new file and renaming it
    over the old are seen too, since the folder is watched, not the file."""

    CHANGES = 0x2 | 0x8 | 0x80 | 0x100  # modify, close after writing, moved in, created

    def __init__(self, folder):
        libc = ctypes.CDLL(None, use_errno=True)
        self.descriptor = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.descriptor < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if libc.inotify_add_watch(self.descriptor, bytes(folder), self.CHANGES) < 0:
            error = ctypes.get_errno()
            os.close(self.descriptor)
            raise OSError(error, f"inotify_add_watch {folder}")

    def fileno(self):
        return self.descriptor

    def drain(self):
        try:
            while os.read(self.descriptor, 65536):
                pass
        except BlockingIOError:
            pass

    def close(self):
        os.close(self.descriptor)


def watcher(folder, poll):
    """An Inotify on the folder, or None where it cannot be had (another system,
    a file system that does not tell): then the folder is polled."""
    if poll:
        return None
    try:
        return Inotify(folder)
    except (OSError, AttributeError) as error:
        print(f"(no inotify here, {error}: checking the file twice a second instead)")
        return None


class Keys:
    """The learner's keys in the watch mode. On a terminal each key counts as it
    is pressed (cbreak mode, put back on close); from a pipe, a line is a key."""

    def __init__(self, stream):
        self.descriptor = stream.fileno()
        self.saved = None
        self.pending = b""
        if os.isatty(self.descriptor):
            self.saved = termios.tcgetattr(self.descriptor)
            tty.setcbreak(self.descriptor)

    @property
    def on_terminal(self):
        return self.saved is not None

    def fileno(self):
        return self.descriptor

    def waiting(self):
        """Whether a key is read already: select would not wake for it."""
        return b"\n" in self.pending

    def read(self):
        """The next key, stripped, or None at the end of the input."""
        if self.on_terminal:
            pressed = os.read(self.descriptor, 64)
            return pressed[:1].decode(errors="replace").strip() if pressed else None
        while b"\n" not in self.pending:
            more = os.read(self.descriptor, 4096)
            if not more:
                line, self.pending = self.pending, b""
                return line.decode(errors="replace").strip() if line else None
            self.pending += more
        line, _, self.pending = self.pending.partition(b"\n")
        return line.decode(errors="replace").strip()

    def confirm(self, question):
        print(f"{question} [y/N] ", end="", flush=True)
        answer = self.read()
        if self.on_terminal:
            print(answer or "")
        return (answer or "").lower() in ("y", "yes")

    def close(self):
        if self.saved is not None:
            termios.tcsetattr(self.descriptor, termios.TCSADRAIN, self.saved)
            self.saved = None


class Watch:
    """The current exercise, what it was last checked as, and what tells of a save."""

    def __init__(self, workspace, gdb, poll, keys):
        self.workspace = workspace
        self.gdb = gdb
        self.poll = poll
        self.keys = keys
        self.name = workspace.progress()["current"]
        self.notifier = None
        self.seen = None

    def stamp(self):
        return self.workspace.fingerprint(self.name)

    def show(self):
        """Checks the exercise as it is now, and remembers what it was checked as: a
        save while the check runs is then checked next. A check that could not
        run says why, and the watch goes on: the next save checks again."""
        self.close_notifier()
        try:
            gone = self.seen is not None and not (self.workspace.folder / self.name).is_dir()
            self.notifier = watcher(self.workspace.files(self.name), self.poll)
            self.seen = self.stamp()
            entry = manifest.exercise(self.name)
            if gone:
                print(f"\n{self.workspace.folder / self.name} was gone: made again as shipped.")
            print(f"\n== {self.name}: edit {self.workspace.edited(self.name)}")
            print(f"   change {entry.part}; keep {entry.keep}.")
            check(self.name, self.workspace, self.gdb)
        except (CannotCheck, OSError) as cannot:
            print(could_not_run(cannot))
            with contextlib.suppress(OSError):
                self.seen = self.stamp()  # what is checked again once it changes
        then = "" if self.keys.on_terminal else ", then Enter"
        print(f"\n[n]ext, [h]int, [l]ist, [r]eset, [q]uit{then}; or save the file")
        sys.stdout.flush()

    def next_exercise(self):
        names = [entry.name for entry in manifest.exercises()]
        later = names[names.index(self.name) + 1 :]
        if not later:
            print("This is the last exercise.", flush=True)
            return
        self.name = later[0]
        self.workspace.make_current(self.name)
        self.show()

    def take(self, key):
        """Does what a key asks: False once it asks to quit."""
        if key is None or key == "q":
            return False
        if key == "h":
            print(manifest.exercise(self.name).hint.strip(), flush=True)
        elif key == "l":
            print("\n".join(self.workspace.listing()), flush=True)
        elif key == "r":
            if self.keys.confirm(f"Throw away your work on {self.name}?"):
                self.workspace.reset(self.name)
                self.show()
            else:
                print("Nothing was reset.", flush=True)
        elif key == "n":
            self.next_exercise()
        return True

    def wait(self, poll_seconds):
        """What is ready: the keys, the notifier, or nothing once it is time to poll."""
        if self.keys.waiting():
            return [self.keys]
        waiting = [self.keys] + ([self.notifier] if self.notifier is not None else [])
        timeout = None if self.notifier else poll_seconds
        return select.select(waiting, [], [], timeout)[0]

    def close_notifier(self):
        if self.notifier is not None:
            self.notifier.close()
            self.notifier = None


def watch(workspace, gdb, poll=False, poll_seconds=0.5):
    """Checks the current exercise, and again as soon as it is saved; reads n
    (next), h (hint), l (list), r (reset), q (quit) from standard input. Ends
    with 0 on q or the input's end, 130 on Ctrl-C."""
    keys = Keys(sys.stdin)
    watching = Watch(workspace, gdb, poll, keys)
    try:
        watching.show()
        while True:
            ready = watching.wait(poll_seconds)
            if keys in ready:
                if not watching.take(keys.read()):
                    return 0
                continue
            if watching.notifier is not None and watching.notifier in ready:
                watching.notifier.drain()
            if watching.stamp() != watching.seen:
                time.sleep(0.1)  # an editor may write a file in more than one go
                watching.show()
    except KeyboardInterrupt:
        print()
        return 130
    finally:
        keys.close()
        watching.close_notifier()
