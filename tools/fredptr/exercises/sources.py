"""Where an exercise's files come from: the owner or program a learner starts
with, the solution's, the program an owner exercise runs, and what that program
must print."""

import hashlib
import os
import re
import shutil

from ..variants.build import patched_sources
from .manifest import GALLERY, ROOT

SOURCE = ROOT / "src"
GOLDEN = ROOT / "tests" / "golden" / "transcript.txt"
OWNER_FILES = ["FredPtr.cpp", "FredPtr.h"]


def patched_owner(patch, folder):
    """The project's FredPtr.cpp and FredPtr.h in folder, with patch (a diff of
    src/, or None) applied."""
    return patched_sources(patch, folder, OWNER_FILES)


def make_start(entry, folder):
    """The exercise as shipped, in folder (made, and empty): an owner's exercise
    with the program it runs beside it, to read."""
    if entry.is_program:
        (folder / "program.cpp").write_bytes(entry.shipped.read_bytes())
    else:
        patched_owner(entry.start_patch, folder)
        program_in(entry, folder)


def program_in(entry, folder):
    """The program an owner exercise runs, copied into the learner's folder: there
    a quoted #include finds the learner's FredPtr.h, and what a check says of the
    program names a file the learner has. It is read-only, and put back as it is
    shipped whenever it differs; only then is it written: the recorder wants it
    older than the program built from it."""
    shipped = own_program(entry)
    for source in (shipped, *included_sources(shipped)):
        copy = folder / source.name
        if not copy.exists() or copy.read_bytes() != source.read_bytes():
            # Moved into place whole: a check beside this one may be compiling it.
            part = copy.with_name(f".{copy.name}.{os.getpid()}.part")
            shutil.copy(source, part)
            part.chmod(0o444)
            os.replace(part, copy)
    return folder / shipped.name


def included_sources(program):
    """The sources (not headers: the learner's and the library's are found where
    they are) that program includes by a quoted name from its own folder: one of
    the gallery's programs is another's, included."""
    named = re.findall(r'^\s*#\s*include\s+"([^"/]+\.cpp)"', program.read_text(), re.M)
    return [program.parent / name for name in named if (program.parent / name).is_file()]


def solution_folder(entry, scratch):
    """An owner exercise's solution: the project's own owner, or the project's with
    the solution's patch applied, beside the objects in scratch, which checks
    share, and named by what it is made from."""
    if entry.answer is None:
        return SOURCE
    key = hashlib.sha256(entry.answer.read_bytes())
    for file in OWNER_FILES:
        key.update((SOURCE / file).read_bytes())
    # By its own path, which the debug information holds: the objects' folder may
    # be a link that a check's folder, gone later, has.
    shared = (scratch / "objects").resolve()
    folder = shared / "solutions" / f"{entry.name}-{key.hexdigest()[:16]}"
    if not folder.exists():
        # Made beside it and moved into place whole: a check beside this one may
        # make it too, or read it.
        part = folder.with_name(f"{folder.name}.{os.getpid()}.part")
        shutil.rmtree(part, ignore_errors=True)
        patched_owner(entry.answer, part)
        try:
            part.rename(folder)
        except OSError:  # made meanwhile
            shutil.rmtree(part)
    return folder


def solution_files(entry, scratch):
    """Where each file the learner edits has its solution."""
    if entry.is_program:
        return {"program.cpp": entry.answer}
    folder = solution_folder(entry, scratch)
    return {file: folder / file for file in OWNER_FILES}


def own_program(entry):
    """The program an owner exercise runs: its own, the gallery mistake's, or the demo."""
    if entry.program_file is not None:
        return entry.program_file
    own = GALLERY / f"{entry.start}.cpp"
    return own if entry.start and own.exists() else SOURCE / "main.cpp"


def prints_the_transcript(entry):
    """Whether the owner exercise's program, on its solution, prints the golden
    transcript: the demo on the project's own owner does."""
    return own_program(entry) == SOURCE / "main.cpp" and entry.answer is None
