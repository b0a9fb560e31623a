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
import signal
import subprocess
import tempfile
from pathlib import Path

from ..recording import launch
from ..recording.record import from_json
from ..variants import unit_tests
from ..variants.build_output import from_freed_memory
from . import static
from .manifest import GALLERY, ROOT
from .remembered import remembered

GOLDEN = ROOT / "tests" / "golden" / "transcript.txt"
TIMEOUT = 120


def build_folder(build):
    """Where the debug build BUILD makes each mistake's patched programs."""
    return Path(build).resolve() / "examples" / "mistakes"


def outcome(name, build_root, gdb="gdb"):
    """What the patched build shows for one mistake, saved in its folder."""
    build = build_root / name
    applies = subprocess.run(
        ["git", "apply", "--check", str(GALLERY / f"{name}.patch")],
        cwd=ROOT,
        capture_output=True,
        text=True,
        check=False,
    )
    if applies.returncode != 0 or (build / "not-applied").exists():
        raise RuntimeError(f"{name}.patch no longer applies to src/:\n{applies.stderr}")
    own = (GALLERY / f"{name}.cpp").exists()
    program = patched_program(name, build_root)
    failed, total = failing_unit_tests(build)
    recorded = records(name, build_root, gdb)
    with tempfile.TemporaryDirectory() as scratch:
        sanitizer = address_sanitizer(name, build_root, Path(scratch))
    return save(
        build,
        {
            "static": static.static_checks(name, build_root),
            "sanitizer": sanitizer,
            "name": name,
            "program": f"examples/mistakes/{name}.cpp" if own else None,
            "transcript": (
                None if own else transcript(build, recorded["record"], recorded["correct"])
            ),
            "printed": printed(program, build) if own else None,
            "memcheck": memcheck(program),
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
    build = build_root / name
    correct = correct_program(name, build_root)
    return {
        "record": record(patched_program(name, build_root), build, gdb),
        "correct": from_json(
            remembered(
                build_root,
                ["recording", os.path.relpath(correct, build)],
                [correct, *filter(None, [shutil.which(gdb)]), *RECORDER],
                lambda: record(correct, build, gdb),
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


def run(command, stdin=b"", **options):
    # setarch -R: the same addresses on every run, so freed memory reads the same.
    return subprocess.run(
        ["setarch", "-R", *command],
        input=stdin,
        capture_output=True,
        timeout=TIMEOUT,
        check=False,
        **options,
    )


def status_text(returncode):
    if returncode < 0:
        return f"is killed by {signal.Signals(-returncode).name}"
    return f"exits with status {returncode}"


def printed(program, build):
    """What a mistake's own program prints, and how it ends, with the paths of this
    machine and of the build folder build left out."""
    result = run([str(program)], stdin=b"\n")
    lines = result.stdout.decode("utf-8", "replace").splitlines()
    error = result.stderr.decode("utf-8", "replace").strip().splitlines()
    return {
        "lines": from_freed_memory(lines),
        "ended": status_text(result.returncode),
        "stderr": without_paths(error[-1], build) if error else "",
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


def transcript(build, recorded, correct):
    """The patched demo's transcript against the golden one, as a diff of each
    line with the statement that printed it."""
    result = run([str(build / "demo")])
    golden = GOLDEN.read_text(encoding="utf-8").splitlines()
    patched = from_freed_memory(result.stdout.decode("utf-8", "replace").splitlines())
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
    error = result.stderr.decode("utf-8", "replace").strip().splitlines()
    return {
        "diff": diff[2:],
        "ended": status_text(result.returncode),
        "stderr": error[-1] if error else "",
    }


def memcheck(program):
    """memcheck's first report on the program, the first frame of this project's
    code it names, and its total of what is definitely lost (None if nothing);
    or None if it reports nothing."""
    result = run(["valgrind", "--leak-check=full", "--show-leak-kinds=definite", str(program)])
    lines = [
        re.sub(r"^==\d+== ?", "", line)
        for line in result.stderr.decode("utf-8", "replace").splitlines()
        if line.startswith("==")
    ]
    lost = next((line.strip() for line in lines if "definitely lost:" in line), None)
    if lost is not None and lost.startswith("definitely lost: 0 bytes"):
        lost = None
    # A report is a line that a stack of frames follows.
    frame = re.compile(r"\s+(?:at|by) 0x[0-9A-F]+: (.*)$")
    for index, line in enumerate(lines[:-1]):
        if line and not line.startswith(" ") and frame.match(lines[index + 1]):
            if line.startswith("Process terminating"):  # what ended it, not a report
                continue
            report = re.sub(r"loss record \d+ of \d+", "loss record", line)
            where = None
            for following in lines[index + 1 :]:
                match = frame.match(following)
                if not match:
                    break
                if re.search(r"\(\w+\.cpp:\d+\)$", match[1]):
                    where = match[1]
                    break
            return {"report": report, "where": where, "lost": lost}
    return None


def failing_unit_tests(build):
    """The names of FredPtr's unit tests that fail on the patched owner, each run on
    its own, since one may crash the process, and in the mistake's own folder, where
    a test's scratch files are no other's."""
    program = build / "unit-tests"
    names = unit_tests.listed_tests(program, cwd=build)
    failing = unit_tests.failing_tests(program, names, cwd=build)
    return [name for name, _ in failing], len(names)


def without_paths(text, build):
    for prefix in (f"{build}/", f"{ROOT}/"):
        text = text.replace(prefix, "")
    return text


def record(program, build, gdb):
    recorded = launch.record(str(program), gdb=gdb)
    # Paths of this machine and of the build folder go; the file names stay.
    recorded["program"] = os.path.relpath(program, build)
    source = ROOT / recorded["source"]["path"]
    if source.is_relative_to(build):
        recorded["source"]["path"] = str(source.relative_to(build))
    # The same from what the program itself said: an assertion names its file.
    for said in [recorded["ended"], *recorded["findings"]]:
        if "message" in said:
            said["message"] = without_paths(said["message"], build)
    return recorded


def address_sanitizer(name, build_root, scratch):
    """AddressSanitizer's first error on the patched program, if the correct one
    has none; each built in scratch with the rest of the library."""
    library = [
        path
        for path in (ROOT / "src").glob("*.cpp")
        if path.name not in ("FredPtr.cpp", "main.cpp")
    ]

    def first_error(patched):
        files, include = static.sources(name, build_root, patched)
        program = scratch / ("patched" if patched else "correct")
        build = static.compiled(
            "g++",
            [],
            [*files, *library],
            include,
            "-g",
            "-fsanitize=address",
            "-UNDEBUG",
            "-o",
            str(program),
        )
        if build.returncode != 0:
            raise RuntimeError(f"{name}: the AddressSanitizer build failed:\n{build.stderr}")
        result = run([str(program)], env=dict(os.environ, ASAN_OPTIONS="detect_leaks=1"))
        errors = re.findall(
            r"ERROR: (\w+Sanitizer: .*?)(?: on address| on 0x| at pc|:?$)",
            result.stderr.decode("utf-8", "replace"),
            re.M,
        )
        return errors[0] if errors else None

    files, _ = static.sources(name, build_root, patched=False)
    correct = remembered(
        build_root,
        ["AddressSanitizer", *map(str, files), static.tool_versions()],
        [*files, *(ROOT / "src").glob("*.[ch]*")],
        lambda: first_error(False),
    )
    return first_error(True) if correct is None else None
