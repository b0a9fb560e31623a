"""What learn.py does where its state or its tools are not as it left them: damaged
progress is set aside and the learner goes on; a learner's folder it cannot
write, exercises it cannot read, a missing gdb, what the system refuses: one line
each, saying what happened and what to do, and status 3 where a check could not
run. No compiler nor gdb: a check's steps are stood in for where one would run."""

import contextlib
import errno
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

from fredptr.exercises import cli, manifest
from fredptr.exercises.verdicts import CannotCheck, could_not_run
from fredptr.exercises.watch import Keys, Watch
from fredptr.exercises.workspace import Workspace

LEARN = manifest.ROOT / "tools" / "learn.py"


def ran(*arguments):
    """(exit status, what it said on standard output, on standard error)."""
    out, err = io.StringIO(), io.StringIO()
    with mock.patch("sys.stdin", io.StringIO()):
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            status = cli.main(list(arguments))
    return status, out.getvalue(), err.getvalue()


class ProgressTest(unittest.TestCase):
    def test_damaged_progress_is_set_aside_and_the_learner_goes_on(self):
        first, last = manifest.exercises()[0].name, manifest.exercises()[-1].name
        # (what progress.json is, what is said of it)
        cases = [
            (b"", "is empty"),
            (b'{"current": "shallow-copy", "pass', "is not whole"),
            (b"[]", "holds a list"),
            (b'{"current": "shallow-copy"}', 'has no table of passes ("passed")'),
            (b"\xff\xfe{}", "is not whole"),
            (None, "cannot be read (Is a directory)"),  # a folder
        ]
        for kept, said in cases:
            with self.subTest(said), tempfile.TemporaryDirectory() as folder:
                progress = Path(folder) / "progress.json"
                if kept is None:
                    (progress / "inside").mkdir(parents=True)
                else:
                    progress.write_bytes(kept)
                status, out, err = ran("list", "--folder", folder)
                self.assertEqual(status, 0)
                self.assertRegex(out, rf"1\. {first} +current")
                self.assertEqual(
                    err,
                    f"learn.py: {progress} {said}: it is set aside as progress.json.damaged, "
                    "and your progress starts again (a check finds each pass anew)\n",
                )
                damaged = Path(folder) / "progress.json.damaged"
                if kept is not None:
                    self.assertEqual(damaged.read_bytes(), kept)
                # Said once; what is kept next is whole.
                self.assertEqual(ran("start", last, "--folder", folder)[0::2], (0, ""))
                self.assertEqual(json.loads(progress.read_text())["current"], last)

    def test_progress_is_written_whole_beside_itself_and_renamed_into_place(self):
        with tempfile.TemporaryDirectory() as folder:
            workspace = Workspace(folder)
            workspace.make_current(manifest.exercises()[1].name)
            renamed = []
            real_replace = os.replace
            with mock.patch.object(os, "fsync") as synced, mock.patch.object(
                os, "replace", lambda *paths: (renamed.append(paths), real_replace(*paths))
            ):
                workspace.make_current(manifest.exercises()[2].name)
            (part, kept), *_ = renamed
            self.assertEqual(
                (Path(kept), Path(part).parent), (workspace.progress_file, Path(folder))
            )
            self.assertTrue(synced.called)  # on the disk before it is renamed
            self.assertEqual(
                sorted(path.name for path in Path(folder).iterdir())[-1], "progress.json"
            )


# A manifest's exercise but for its hint.
WITHOUT_HINT = """\
[[exercise]]
name = "two-owners"
kind = "program"
edit = "program.cpp"
part = "main"
keep = "the rest"
"""


class CannotRunTest(unittest.TestCase):
    def test_exercises_that_cannot_be_read_could_not_be_checked(self):
        # (what exercises.toml is, what is said of it)
        cases = [
            (None, "it cannot be read (No such file or directory)"),
            ("", "no [[exercise]]"),
            ("[[exercise]\nname = ", "Expected"),
            (WITHOUT_HINT, 'missing key "hint"'),
        ]
        for text, said in cases:
            with self.subTest(said), tempfile.TemporaryDirectory() as folder:
                listed = Path(folder) / "exercises.toml"
                if text is not None:
                    listed.write_text(text, encoding="utf-8")
                manifest.load.cache_clear()
                self.addCleanup(manifest.load.cache_clear)
                with mock.patch.object(manifest, "MANIFEST", listed):
                    status, out, err = ran("list", "--folder", folder)
                self.assertEqual((status, out), (3, ""))
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertRegex(err, rf"^learn.py: the exercises cannot be read: {listed}: ")
                self.assertIn(said, err)
                self.assertIn("`git checkout exercises/exercises.toml`", err)

    def test_a_check_without_gdb_could_not_run(self):
        with tempfile.TemporaryDirectory() as folder:
            status, out, err = ran("check", "--gdb", "/nonexistent/gdb", "--folder", folder)
        self.assertEqual((status, out), (3, ""))
        self.assertEqual(
            err,
            "learn.py: the check could not run: /nonexistent/gdb is not installed, which the "
            "recorder runs your program under: it comes with Debian's gdb package "
            "(apt-get install gdb)\n",
        )

    def test_what_the_system_refuses_is_said_with_what_to_do(self):
        path = "/home/learner/fredptr/learn/shallow-copy"
        # (the error, what is said after "the check could not run: ")
        cases = [
            (
                OSError(errno.ENOSPC, "No space left on device", path),
                "No space left on device: " "free some space on the disk, and check again",
            ),
            (
                OSError(errno.EROFS, "Read-only file system", path),
                f"{path}: Read-only file " "system: name a folder on a writable disk with --folder",
            ),
            (
                PermissionError(errno.EACCES, "Permission denied", path),
                f"{path}: Permission "
                "denied: make it yours to write again (chmod -R u+w), or name another folder "
                "with --folder",
            ),
            (
                CannotCheck("the build could not write what it makes"),
                "the build could not write what it makes",
            ),
        ]
        for error, said in cases:
            with self.subTest(error), tempfile.TemporaryDirectory() as folder:
                with mock.patch.object(cli, "check", side_effect=error):
                    self.assertEqual(
                        ran("check", "--folder", folder),
                        (3, "", f"learn.py: the check could not run: {said}\n"),
                    )
        self.assertEqual(
            could_not_run(cases[0][0]), f"learn.py: the check could not run: {cases[0][1]}"
        )

    @unittest.skipUnless(shutil.which("unshare"), "unshare is not installed")
    def test_a_learners_folder_that_cannot_be_written_could_not_be_checked(self):
        name = manifest.exercises()[0].name
        with tempfile.TemporaryDirectory() as folder:
            # Read-only for learn.py alone, as root too finds it: in a mount namespace.
            read_only = 'mount --bind -o ro "$0" "$0" && exec "$@"'
            command = ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c", read_only]
            said = subprocess.run(
                [*command, folder, sys.executable, str(LEARN), "start", name, "--folder", folder],
                capture_output=True,
                text=True,
                timeout=60,
                check=False,
            )
        if "unshare:" in said.stderr:
            self.skipTest(f"no user namespaces here: {said.stderr.strip()}")
        self.assertEqual(said.returncode, 3, said.stderr)
        self.assertRegex(
            said.stderr,
            rf"^learn.py: start could not run: {folder}/\S+: Read-only file system: "
            "name a folder on a writable disk with --folder\n$",
        )


class WatchTest(unittest.TestCase):
    def test_the_watch_goes_on_after_a_check_that_could_not_run_or_a_folder_removed(self):
        entry = next(entry for entry in manifest.exercises() if entry.is_program)
        cannot = CannotCheck("/nonexistent/gdb is not installed")
        with tempfile.TemporaryDirectory() as folder, open(os.devnull, encoding="utf-8") as stdin:
            workspace = Workspace(folder)
            workspace.make_current(entry.name)
            watching = Watch(workspace, "/nonexistent/gdb", poll=True, keys=Keys(stdin))
            # (what the check does, what the watch says)
            cases = [
                (cannot, f"learn.py: the check could not run: {cannot}\n"),
                (None, f"{Path(folder) / entry.name} was gone: made again as shipped.\n"),
            ]
            for checked, said in cases:
                with self.subTest(said):
                    if checked is None:
                        shutil.rmtree(workspace.folder)
                    out = io.StringIO()
                    with mock.patch("fredptr.exercises.watch.check", side_effect=checked):
                        with contextlib.redirect_stdout(out):
                            watching.show()
                    self.assertIn(said, out.getvalue())
                    self.assertIn("or save the file", out.getvalue())  # it waits for a save
                    self.assertEqual(watching.seen, watching.stamp())
                    self.assertTrue(workspace.edited(entry.name).is_file())


if __name__ == "__main__":
    unittest.main()
