"""What the exercises' test scripts share: their settings (the gdb to record with,
and a folder of compiled objects that their checks share, as a learner's checks
may) and a learner's folder for one test that uses that folder."""

import argparse
import tempfile
from pathlib import Path

import settings

GDB = None
OBJECTS = None


def parser():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gdb", default="gdb")
    parser.add_argument(
        "--objects", help="a folder of compiled objects that the tests share, as checks may"
    )
    return parser


def configure(args):
    global GDB, OBJECTS
    GDB = args.gdb
    OBJECTS = args.objects


def set_up_module():
    """For a script's setUpModule: its settings, when CTest gave them."""
    if GDB is None:
        settings.from_environment(parser(), configure)


def main(module_name):
    settings.main(parser(), configure, module_name)


def learner_folder():
    """A new folder for learn/, whose checks compile into the shared objects."""
    folder = Path(tempfile.mkdtemp())
    if OBJECTS:
        Path(OBJECTS).mkdir(parents=True, exist_ok=True)
        (folder / ".build").mkdir()
        (folder / ".build" / "objects").symlink_to(Path(OBJECTS).resolve())
    return folder
