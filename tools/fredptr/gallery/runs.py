"""The runs of one mistake, on the build the debug preset makes of it in
BUILD/examples/mistakes/NAME/, and their outcome: data, saved there as
outcome.json, that the renderer turns into the mistake's part of the gallery.

An outcome holds, as JSON: what the compilers and clang-tidy said of the patched
sources alone (`static`), AddressSanitizer's first error (`sanitizer`), the demo's
transcript against the golden one or what the mistake's own program printed,
memcheck's first report, the unit tests of FredPtr that fail, and the recordings
of the program on the patched owner and on the correct one. What varies from run
to run is masked: addresses, process ids, paths, and the identifier a destroyed
Fred prints from freed memory."""

import difflib
import json
import os
import re
import shutil
from pathlib import Path

from ..recording import launch
from ..recording.record import from_json
from ..variants import build, run
from ..variants.identifiers import from_freed_memory
from . import static
from .manifest import GALLERY, ROOT
from .remembered import remembered

GOLDEN = ROOT / "tests" / "golden" / "transcript.txt"


def build_folder(build_dir):
    """Where the debug build BUILD makes each mistake's patched programs."""
    return Path(build_dir).resolve() / "examples" / "mistakes"


def outcome(name, build_root, gdb="gdb"):
    """What the patched build shows for one mistake, saved in its folder."""
    folder = build_root / name
    applies = run.run(
        ["git", "apply", "--check", str(GALLERY / f"{name}.patch")], cwd=ROOT, same_addresses=False
    )
    if not applies.succeeded or (folder / "not-applied").exists():
        raise RuntimeError(f"{name}.patch no longer applies to src/:\n{applies.stderr}")
    own = (GALLERY / f"{name}.cpp").exists()
    program = patched_program(name, build_root)
    failed, total = failing_unit_tests(name, build_root)
    recorded = records(name, build_root, gdb)
    return save(
        folder,
        {
            "static": static.static_checks(name, build_root),
            "sanitizer": address_sanitizer(name, build_root),
            "name": name,
            "program": f"examples/mistakes/{name}.cpp" if own else None,
            "transcript": (
                None if own else transcript(folder, recorded["record"], recorded["correct"])
            ),
            "printed": printed(program, folder) if own else None,
            "memcheck": memcheck(program, build_root),
            "failed": failed,
            "unit_tests": total,
            **recorded,
        },
    )


def save(folder, ran):
    """ran, kept in folder as outcome.json, whole for any reader beside this run."""
    folder.mkdir(parents=True, exist_ok=True)
    part = folder / f"outcome.json.{os.getpid()}"
    part.write_text(json.dumps(ran, indent=1) + "\n", encoding="utf-8")
    os.replace(part, folder / "outcome.json")
    return ran


def saved(folder):
    """The outcome the last run kept in folder, its records as the views read them."""
    ran = json.loads((folder / "outcome.json").read_text(encoding="utf-8"))
    for key in ("record", "correct"):
        if key in ran:
            ran[key] = from_json(ran[key])
    return ran


def records(name, build_root, gdb):
    """The recordings of the mistake's program, patched and on the correct owner
    (the demo's, which many share, remembered)."""
    folder = build_root / name
    correct = correct_program(name, build_root)
    return {
        "record": record(patched_program(name, build_root), folder, gdb),
        "correct": from_json(
            remembered(
                build_root,
                ["recording", os.path.relpath(correct, folder)],
                [correct, *filter(None, [shutil.which(gdb)]), *RECORDER],
                lambda: record(correct, folder, gdb),
            )
        ),
    }


# The recorder's code, which a remembered recording is worked out with.
RECORDER = sorted(Path(launch.__file__).parent.glob("*.py"))


def patched_program(name, build_root):
    """The mistake's program on its patched owner: its own, or the demo."""
    own = (GALLERY / f"{name}.cpp").exists()
    return build_root / name / ("program" if own else "demo")


def correct_program(name, build_root):
    """The mistake's program built on the correct owner: its own, or the demo."""
    if (GALLERY / f"{name}.cpp").exists():
        return build_root / name / "correct"
    return build_root.parent.parent / "src" / "fredptr-demo"


def printed(program, folder):
    """What a mistake's own program prints, and how it ends, with the paths of this
    machine and of the build folder left out."""
    ran = run.program(program, stdin="\n")
    error = ran.stderr.strip().splitlines()
    return {
        "lines": from_freed_memory(ran.stdout.splitlines()),
        "ended": run.ending_data(ran.ending),
        "stderr": without_paths(error[-1], folder) if error else "",
    }


def attributed(lines, recorded):
    """Each printed line with the statement that printed it, as the recording has
    it, so that a diff lines up only what one statement printed in both runs;
    the lines alone if the recording printed otherwise many."""
    codes = [
        step.get("code") or step.get("phase") or ""
        for step in recorded["steps"]
        for _ in step["printed"]
    ]
    if len(codes) != len(lines):
        return lines
    width = max(map(len, lines), default=0)
    return [f"{line:<{width}}  <- {code}" if code else line for line, code in zip(lines, codes)]


def transcript(folder, recorded, correct):
    """The patched demo's transcript against the golden one, as a diff of each
    line with the statement that printed it."""
    ran = run.program(folder / "demo")
    golden = GOLDEN.read_text(encoding="utf-8").splitlines()
    patched = from_freed_memory(ran.stdout.splitlines())
    width = max(map(len, golden + patched), default=0)
    diff = list(
        difflib.unified_diff(
            [line.rstrip() for line in attributed([line.ljust(width) for line in golden], correct)],
            [
                line.rstrip()
                for line in attributed([line.ljust(width) for line in patched], recorded)
            ],
            "golden",
            "patched",
            n=1,
            lineterm="",
        )
    )
    error = ran.stderr.strip().splitlines()
    return {
        "diff": diff[2:],
        "ended": run.ending_data(ran.ending),
        "stderr": error[-1] if error else "",
    }


def memcheck(program, build_root):
    """memcheck's first report on the program but for blocks not freed that are
    still pointed to, the first frame of this project's code it names, and what is
    definitely lost in all (None if nothing); or None if it reports nothing."""
    checked = run.memcheck(program, static.tools(build_root).memcheck)
    if checked.memcheck is None or isinstance(checked.ending, run.TimedOut):
        raise RuntimeError(f"memcheck on {program} {run.describe(checked.ending)}")
    shown = [
        error
        for error in checked.memcheck.errors
        if error.leak is None or error.leak.kind == "definitely lost"
    ]
    if not shown:
        return None
    frame, lost = shown[0].own_frame, checked.memcheck.definitely_lost
    return {
        "report": re.sub(r"loss record \d+ of \d+", "loss record", shown[0].what),
        "where": frame.text if frame else None,
        "lost": f"definitely lost: {lost[0]:,} bytes in {lost[1]:,} blocks" if lost else None,
    }


def unit_tests(name, build_root):
    """FredPtr's unit tests on the mistake's patched owner, linked in its folder:
    built with the objects the exercises share, which have those on an owner's
    header that an exercise starts from or is solved with."""
    files, include = static.sources(name, build_root)
    builder = build.Builder(static.tools(build_root), static.objects(build_root))
    made = builder.unit_tests(files[:1], build_root / name / "unit-tests", includes=[include])
    if made.program is None:
        raise RuntimeError(f"{name}: FredPtr's unit tests do not build: {made.problem}")
    return made.program


def failing_unit_tests(name, build_root):
    """The names of FredPtr's unit tests that fail on the mistake's patched owner, and
    how many there are: run together, then each that did not pass on its own,
    since one may crash the process or spoil the next; in the mistake's own
    folder, where a test's scratch files are no other's."""
    folder = build_root / name
    program = unit_tests(name, build_root)
    names = run.list_tests(program, cwd=folder)
    passed = run.passed_together(run.run_tests(program, names, cwd=folder))
    tested = run.each_alone(program, [name for name in names if name not in passed], cwd=folder)
    return [name for name, ran in tested.items() if not ran.passed], len(names)


def without_paths(text, folder):
    for prefix in (f"{folder}/", f"{ROOT}/"):
        text = text.replace(prefix, "")
    return text


def record(program, folder, gdb):
    recorded = launch.record(str(program), gdb=gdb)
    # Paths of this machine and of the build folder go; the file names stay.
    recorded["program"] = os.path.relpath(program, folder)
    source = ROOT / recorded["source"]["path"]
    if source.is_relative_to(folder):
        recorded["source"]["path"] = str(source.relative_to(folder))
    # The same from what the program itself said: an assertion names its file.
    for said in [recorded["ended"], *recorded["findings"]]:
        if "message" in said:
            said["message"] = without_paths(said["message"], folder)
    return recorded


def address_sanitizer(name, build_root):
    """AddressSanitizer's first error on the patched program, if the correct one
    has none; each built with the rest of the library, whose objects the mistakes
    share."""
    builder = build.Builder(
        static.tools(build_root), static.objects(build_root), sanitizer="address"
    )

    def first_error(patched):
        files, include = static.sources(name, build_root, patched)
        output = build_root / name / ("sanitized" if patched else "sanitized-correct")
        made = builder.program(files, output, includes=[include])
        if made.program is None:
            raise RuntimeError(f"{name}: the AddressSanitizer build failed: {made.problem}")
        errors = run.address_sanitizer(made.program).sanitizer
        return errors[0] if errors else None

    files, _ = static.sources(name, build_root, patched=False)
    correct = remembered(
        build_root,
        ["AddressSanitizer", *map(str, files), static.tool_versions(build_root)],
        [*files, *(ROOT / "src").glob("*.[ch]*")],
        lambda: first_error(False),
    )
    return first_error(True) if correct is None else None
