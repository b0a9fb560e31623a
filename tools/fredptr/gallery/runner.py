#!/usr/bin/env python3
"""Runs the gallery of mistakes and writes docs/mistakes.md from what the runs show.

Each mistake is a patch in examples/mistakes/ and, where the demo's scenario
never reaches the fault, a program of its own (NAME.cpp); the gallery's manifest
there, mistakes.toml, gives each its title, the rule it breaks (the one
hand-written part) and what its runs must show. The debug preset builds the
patched owner into the demo, FredPtr's unit tests and that program, in
BUILD/examples/mistakes/NAME/. For each mistake this runs, on the patched build:

    the demo, against tests/golden/transcript.txt (where it runs the scenario);
    valgrind's memcheck, for its first report and where it points;
    every unit test of FredPtr, each in a process of its own, for those that fail;
    the recorder, for its findings, a picture and a page.

Usage:
    mistakes.py BUILD              rewrite docs/mistakes.md and docs/mistakes/
    mistakes.py BUILD --try NAME   build, run and record one mistake, in the build
                                   folder only, to see it by hand

tests/mistakes_test.py checks them against the runs.

What varies from run to run is masked: addresses, process ids, paths, and the
identifier a destroyed Fred prints from freed memory.
"""

import argparse
import difflib
import functools
import hashlib
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import tomllib
from pathlib import Path

from ..variants import unit_tests
from ..variants.build_output import (
    diagnostics,
    from_freed_memory,
    patched_sources,
    warning_flags,
)
from ..recording import generated, launch, page, picture, terminal, vocabulary

ROOT = Path(__file__).resolve().parents[3]
GALLERY = ROOT / "examples" / "mistakes"
DOCS = ROOT / "docs"
PAGE = DOCS / "mistakes.md"
GOLDEN = ROOT / "tests" / "golden" / "transcript.txt"
MANIFEST = GALLERY / "mistakes.toml"
REGENERATE = "cmake --build --preset debug --target mistakes"
# The demo's notes describe the correct FredPtr, not the patched one recorded.
CORRECT_OWNER_NOTE = "What the correct FredPtr does here:"
TIMEOUT = 120


def mistakes():
    """Each mistake of the manifest, in order: {"name", "title", "rule",
    "memcheck_reports", "findings"}."""
    with MANIFEST.open("rb") as manifest:
        return tomllib.load(manifest)["mistake"]


def beyond():
    """The sections after the mistakes, by name: {"name", "title", "rule"}."""
    with MANIFEST.open("rb") as manifest:
        return {entry["name"]: entry for entry in tomllib.load(manifest)["beyond"]}


def costs():
    """Each way of assigning, in order: {"name", "title", "guarantee"}."""
    with MANIFEST.open("rb") as manifest:
        return tomllib.load(manifest)["cost"]


def patches():
    return sorted(path.stem for path in GALLERY.glob("*.patch"))


def build_folder(build):
    """Where the debug build BUILD makes each mistake's patched programs."""
    return Path(build).resolve() / "examples" / "mistakes"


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
    printed = result.stdout.decode("utf-8", "replace").splitlines()
    printed = from_freed_memory(printed)
    width = max(map(len, golden + printed), default=0)
    golden = [line.ljust(width) for line in golden]
    printed = [line.ljust(width) for line in printed]
    diff = list(
        difflib.unified_diff(
            [line.rstrip() for line in attributed(golden, correct)],
            [line.rstrip() for line in attributed(printed, recorded)],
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


def sources(name, build_root, patched=True):
    """The mistake's owner and program, patched or as the project has them, and the
    folder of the headers they include first."""
    own = GALLERY / f"{name}.cpp"
    folder = build_root / name / "src" if patched else ROOT / "src"
    program = own if own.exists() else folder / "main.cpp"
    return [folder / "FredPtr.cpp", program], folder


def messages(output, kinds):
    """What a compiler or clang-tidy said, as "file:line: message" lines."""
    return [f"{place}: {message}" for place, message in diagnostics(output, kinds)]


def compiled(compiler, flags, files, include, *extra):
    command = [compiler, "-std=c++17", *flags, "-I", str(include), "-I", str(ROOT / "src")]
    return subprocess.run(
        [*command, *extra, *map(str, files)],
        capture_output=True,
        text=True,
        timeout=TIMEOUT,
        check=False,
    )


def static_checks(name, build_root):
    """What g++, clang++ (with the project's warnings) and clang-tidy (with its
    configuration) say of the patched sources and not of the project's own: a
    tool catches a mistake only if it is silent on the correct owner."""
    flags = warning_flags()
    said = {}

    def on(patched, what, run):
        """run(files, include) on the patched sources, or, remembered, on the
        correct ones, which many mistakes share."""
        files, include = sources(name, build_root, patched)
        if patched:
            return run(files, include)
        return remembered(build_root, [what, *map(str, files)], files, lambda: run(files, include))

    for compiler in ("g++", "clang++"):

        def warnings(files, include, compiler=compiler):
            ran = compiled(compiler, flags[compiler], files, include, "-fsyntax-only")
            return messages(ran.stderr, "warning")

        runs = [on(patched, [compiler, *flags[compiler]], warnings) for patched in (True, False)]
        said[compiler] = [warning for warning in runs[0] if warning not in runs[1]]
    configuration = (ROOT / ".clang-tidy").read_text(encoding="utf-8")
    runs = [on(patched, ["clang-tidy", configuration], tidy) for patched in (True, False)]
    said["clang-tidy"] = [warning for warning in runs[0] if warning not in runs[1]]
    return said


@functools.cache
def tool_versions():
    """The tools' own versions, part of every remembered result's name."""
    return [
        subprocess.run([tool, "--version"], capture_output=True, text=True, check=False).stdout
        for tool in ("g++", "clang++", "clang-tidy")
    ]


def remembered(build_root, what, files, compute):
    """compute()'s result, kept in build_root under a name made of what and of the
    contents of the files' folders: what the tools say of the correct sources is
    worked out once for every mistake, and again only when those sources, the
    tools or this script change."""
    key = hashlib.sha256(json.dumps([what, tool_versions()]).encode())
    key.update(Path(__file__).read_bytes())
    for folder in sorted({Path(file).parent for file in files} | {ROOT / "src"}):
        for source in sorted([*folder.glob("*.h"), *folder.glob("*.cpp")]):
            key.update(source.name.encode() + b"\0" + source.read_bytes())
    kept = build_root / "remembered" / f"{key.hexdigest()[:24]}.json"
    if kept.exists():
        return json.loads(kept.read_text(encoding="utf-8"))
    result = compute()
    kept.parent.mkdir(parents=True, exist_ok=True)
    part = kept.with_name(f"{kept.name}.{os.getpid()}")
    part.write_text(json.dumps(result), encoding="utf-8")
    os.replace(part, kept)  # whole, for the tests that run beside this one
    return result


def tidy(files, include):
    """What clang-tidy, with the project's configuration, says of the files."""
    ran = subprocess.run(
        ["clang-tidy", "--quiet", f"--config-file={ROOT / '.clang-tidy'}", *map(str, files)]
        + ["--", "-std=c++17", "-I", str(include), "-I", str(ROOT / "src")],
        capture_output=True,
        text=True,
        timeout=TIMEOUT,
        check=False,
    )
    return messages(ran.stdout, "warning|error")


def rule_of_zero(build_root, gdb):
    """The rule of zero's program on the correct owner, as the tools see it."""
    folder = build_root / "rule-of-zero"
    program, files = folder / "program", [GALLERY / "rule-of-zero.cpp"]
    flags = warning_flags()
    said = {
        compiler: messages(
            compiled(compiler, flags[compiler], files, ROOT / "src", "-fsyntax-only").stderr,
            "warning",
        )
        for compiler in ("g++", "clang++")
    }
    said["clang-tidy"] = tidy(files, ROOT / "src")
    return {
        "name": "rule-of-zero",
        "printed": printed(program, folder),
        "memcheck": memcheck(program),
        "static": said,
        "record": record(program, folder, gdb),
    }


def non_copyable(folder, build_root):
    """The compilers' errors on the demo and on FredPtr's unit tests with the owner
    made non-copyable, in folder: {compiler: {file: [errors]}}."""
    files = ["FredPtr.cpp", "FredPtr.h", "main.cpp"]
    source = patched_sources(GALLERY / "non-copyable.diff", folder / "src", files)
    flags = warning_flags()
    return {
        compiler: {
            path.name: messages(
                compiled(compiler, flags[compiler], [path], source, "-fsyntax-only").stderr,
                "error",
            )
            for path in (source / "main.cpp", ROOT / "tests" / "FredPtrTest.cpp")
        }
        for compiler in ("g++", "clang++")
    }


def address_sanitizer(name, build_root, scratch):
    """AddressSanitizer's first error on the patched program, if the correct one
    has none; each built here with the rest of the library."""
    library = [
        path
        for path in (ROOT / "src").glob("*.cpp")
        if path.name not in ("FredPtr.cpp", "main.cpp")
    ]

    def first_error(patched):
        files, include = sources(name, build_root, patched)
        program = Path(scratch) / ("patched" if patched else "correct")
        build = compiled(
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

    files, _ = sources(name, build_root, patched=False)
    correct = remembered(
        build_root, ["AddressSanitizer", *map(str, files)], files, lambda: first_error(False)
    )
    return first_error(True) if correct is None else None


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


def outcome(name, build_root, gdb="gdb"):
    """What the patched build shows for one mistake."""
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
    own = GALLERY / f"{name}.cpp"
    program = patched_program(name, build_root)
    failed, total = failing_unit_tests(build)
    recorded = records(name, build_root, gdb)
    with tempfile.TemporaryDirectory() as scratch:
        sanitizer = address_sanitizer(name, build_root, scratch)
    return {
        "static": static_checks(name, build_root),
        "sanitizer": sanitizer,
        "name": name,
        "program": f"examples/mistakes/{name}.cpp" if own.exists() else None,
        "transcript": (
            None if own.exists() else transcript(build, recorded["record"], recorded["correct"])
        ),
        "printed": printed(program, build) if own.exists() else None,
        "memcheck": memcheck(program),
        "failed": failed,
        "unit_tests": total,
        **recorded,
    }


def records(name, build_root, gdb):
    """The recordings of the mistake's program, patched and on the correct owner."""
    build = build_root / name
    return {
        "record": record(patched_program(name, build_root), build, gdb),
        "correct": record(correct_program(name, build_root), build, gdb),
    }


def patched_program(name, build_root):
    """The mistake's program on its patched owner: its own, or the demo."""
    own = (GALLERY / f"{name}.cpp").exists()
    return build_root / name / ("program" if own else "demo")


def correct_program(name, build_root):
    """The mistake's program built on the correct owner: its own, or the demo."""
    if (GALLERY / f"{name}.cpp").exists():
        return build_root / name / "correct"
    return build_root.parent.parent / "src" / "fredptr-demo"


def patch_text(name, suffix=".patch"):
    lines = (GALLERY / f"{name}{suffix}").read_text(encoding="utf-8").splitlines()
    return "\n".join(line for line in lines if not line.startswith(("index ", "diff --git")))


def finding_text(finding, recorded):
    step = recorded["steps"][finding["step"]]
    return (
        f"{finding['kind']} at step {finding['step'] + 1} (`{step['code']}`, "
        f"line {step['line']}): {vocabulary.finding(finding, recorded['ended']).rstrip('.')}"
    )


def section(result):
    name, recorded = result["name"], result["record"]
    mistake = next(entry for entry in mistakes() if entry["name"] == name)
    rule = mistake["rule"].strip()
    out = [
        f"## {mistake['title']}",
        "",
        f"[`examples/mistakes/{name}.patch`](../examples/mistakes/{name}.patch); to "
        f"try it by hand, `python3 tools/mistakes.py build/debug --try {name}` builds, "
        "runs and records it in the build folder alone. " + rule,
        "",
        "```diff",
        patch_text(name),
        "```",
        "",
    ]
    if result["program"]:
        ran = result["printed"]
        out += [
            f"The demo's scenario never shows this, so it runs a program of its own, "
            f"[`{result['program']}`](../{result['program']}), which prints:",
            "",
            "```",
            *ran["lines"],
            "```",
            "",
            f"It {ran['ended']}" + (f", after `{ran['stderr']}`." if ran["stderr"] else "."),
            "",
        ]
    else:
        ran = result["transcript"]
        out += [
            "It runs the demo's scenario. Its transcript, against "
            "`tests/golden/transcript.txt`, each line with the statement that printed "
            "it (as the recorder saw it), so that only what one statement printed in "
            "both runs lines up:",
            "",
            "```diff",
            *ran["diff"],
            "```",
            "",
            f"The demo {ran['ended']}" + (f", after `{ran['stderr']}`." if ran["stderr"] else ".")
            if ran["diff"]
            else f"The transcript is the golden one; the demo {ran['ended']}.",
            "",
        ]
    for tool, title in (("g++", "g++"), ("clang++", "clang++"), ("clang-tidy", "clang-tidy")):
        said = result["static"][tool]
        out.append(
            f"- **{title}:** "
            + ("; ".join(f"`{line}`" for line in said) + "." if said else "nothing.")
        )
    check = result["memcheck"]
    out.append(
        "- **memcheck:** "
        + (
            "nothing to report."
            if check is None
            else f"`{check['report']}`"
            + (f", at `{check['where']}`" if check["where"] else "")
            + (f"; in all, `{check['lost']}`." if check["lost"] else ".")
        )
    )
    sanitizer = result["sanitizer"]
    out.append("- **AddressSanitizer:** " + (f"`{sanitizer}`." if sanitizer else "nothing."))
    failed = result["failed"]
    out.append(
        f"- **FredPtr's unit tests:** {len(failed)} of {result['unit_tests']} fail"
        + (
            ": " + ", ".join(f"`{test}`" for test in failed) + "."
            if failed
            else ". This is a gap in the suite."
        )
    )
    found = [finding_text(finding, recorded) for finding in recorded["findings"]]
    out.append("- **The recording:** " + ("; ".join(found) + "." if found else "no findings."))
    ended = recorded["ended"]
    if ended["how"] != "exited" or ended.get("status"):
        out.append(
            f"  Under the recorder the program ended by {ended.get('signal') or ended['how']}."
        )
    out += [
        f"  Step through it beside the correct program, lined up statement by "
        f"statement: [the page](mistakes/{name}.html); [the picture](mistakes/{name}.svg).",
        "",
    ]
    return "\n".join(out) + "\n"


def caught_by(result):
    """The mistake's row of what catches it: each tool's word, short, or nothing."""

    def short(said):
        names = []
        for line in said:
            match = re.search(r"\[([^\]]+)\]$", line)
            name = f"`{match[1]}`" if match else f"`{line}`"
            if name not in names:
                names.append(name)
        return ", ".join(names) or "nothing"

    check = result["memcheck"]
    memcheck = "nothing"
    if check is not None:
        memcheck = check["report"]
        if check["lost"]:
            memcheck = (
                check["lost"] if "definitely lost" in memcheck else f"{memcheck}; {check['lost']}"
            )
    kinds = []
    for finding in result["record"]["findings"]:
        if finding["kind"] not in kinds:
            kinds.append(finding["kind"])
    title = next(entry["title"] for entry in mistakes() if entry["name"] == result["name"])
    cells = [
        f"[{title}](#{anchor(title)})",
        *(short(result["static"][tool]) for tool in ("g++", "clang++", "clang-tidy")),
        memcheck,
        result["sanitizer"] or "nothing",
        f"{len(result['failed'])} of {result['unit_tests']} fail",
        ", ".join(kinds) or "nothing",
    ]
    return "| " + " | ".join(cells) + " |"


def zero_row(zero):
    title = beyond()["rule-of-zero"]["title"]
    said = [
        ", ".join(zero["static"][tool]) or "nothing" for tool in ("g++", "clang++", "clang-tidy")
    ]
    memcheck = "nothing" if zero["memcheck"] is None else zero["memcheck"]["report"]
    found = ", ".join(finding["kind"] for finding in zero["record"]["findings"]) or "nothing"
    return (
        f"| [{title}](#{anchor(title)}) | "
        + " | ".join([*said, memcheck, "not run", "unchanged: FredPtr is the correct one", found])
        + " |"
    )


def non_copyable_row(errors):
    title = beyond()["non-copyable"]["title"]
    cells = [
        ", ".join(f"{len(found)} errors in `{file}`" for file, found in errors[compiler].items())
        for compiler in ("g++", "clang++")
    ]
    not_built = "not built"
    return (
        f"| [{title}](#{anchor(title)}) | "
        + " | ".join([*cells, not_built, not_built, not_built, "do not compile", not_built])
        + " |"
    )


def anchor(title):
    """The anchor GitHub gives a heading."""
    return re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-")


def document(results, zero=None, errors=None, cost=None):
    intro = [
        "# Broken on purpose: the mistakes of a hand-written owner",
        "",
        "Each section below is one small change to `src/FredPtr.cpp` or `src/FredPtr.h` "
        "that breaks one rule an owner like `FredPtr` must keep, and what then goes wrong, "
        "as the runs of the patched program show it: the compilers' warnings, "
        "clang-tidy, the transcript, valgrind's memcheck, AddressSanitizer, this "
        "project's own unit tests, and the recorder. Everything here but each rule's "
        "few sentences is written by `tools/mistakes.py` from those runs; "
        f"`{REGENERATE}` writes it anew, and the `mistakes.*` tests of the debug preset "
        "fail when it is no longer what the runs show, or a patch no longer applies.",
        "",
        "Identifiers that a destroyed Fred prints from freed memory are shown as "
        "`(read from freed memory)`, and addresses and paths are left out: they vary from "
        "build to build and run to run.",
        "",
    ]
    table = [
        "## What catches each mistake",
        "",
        "Each cell is what that tool said of the patched build, from the runs below. A "
        "tool counts only where it is silent on the correct `FredPtr`: the compilers, "
        "clang-tidy and AddressSanitizer are run here on the correct sources too, and "
        "only what they say of the patched ones alone is shown; the correct owner "
        "passes every unit test, and its demo runs clean under memcheck and the "
        "recorder, as the project's own tests check. g++ and clang++ compile with the "
        "project's warning flags (`cmake/Warnings.cmake`), clang-tidy with its "
        "configuration (`.clang-tidy`). Read a row from left to right for which tool "
        "to reach for first.",
        "",
        "| Mistake | g++ | clang++ | clang-tidy | memcheck | AddressSanitizer | unit tests "
        "| recorder |",
        "|---|---|---|---|---|---|---|---|",
        *(caught_by(result) for result in results),
        *([zero_row(zero)] if zero is not None else []),
        *([non_copyable_row(errors)] if errors is not None else []),
        "",
    ]
    beyond_sections = []
    if zero is not None:
        beyond_sections.append(zero_section(zero))
    if errors is not None:
        beyond_sections.append(non_copyable_section(errors))
    if cost is not None:
        beyond_sections.append(cost_section(cost))
    return (
        "\n".join(intro)
        + "\n"
        + "\n".join(table)
        + "\n"
        + "\n".join([*(section(result) for result in results), *beyond_sections])
    )


def assignment_cost(recorded, work):
    """The first run of steps that prints the lines of work, in any order (the
    demo's `p = r;` in one step or several): its statements, what they print, and
    how many Freds are alive before them and at most while they run, from the
    record's events in the order they came."""
    steps = recorded["steps"]

    def change(event):
        return (event["event"] in ("made", "copied")) - (event["event"] == "destroyed")

    for first, step in enumerate(steps):
        printed, last = list(step["printed"]), first + 1
        while last < len(steps) and len(printed) < len(work):
            printed += steps[last]["printed"]
            last += 1
        if step["printed"] and sorted(printed) == sorted(work):
            break
    else:
        raise RuntimeError(f"{recorded['program']}: nothing prints {work}")
    alive = sum(change(event) for step in steps[:first] for event in step["events"])
    before = peak = alive
    for event in (event for step in steps[first:last] for event in step["events"]):
        alive += change(event)
        peak = max(peak, alive)
    codes = [step.get("code") or "" for step in steps[first:last]]
    return {"codes": codes, "printed": printed, "before": before, "peak": peak}


ASSIGNMENT = ["Fred::dtor ID=3", "Fred::copy ctor ID=4"]  # what the demo's p = r; prints


def cost_section(recorded):
    """The cost of each way of assigning. recorded: each cost's name -> its record
    of the demo (or of the standard owners' program)."""
    out = [
        "## The cost of each choice",
        "",
        "Each way of assigning at the demo's `p = r;`, when `p` already holds a Fred: its "
        "exception guarantee, by design, and, from its recording, the statements that do "
        "the work, what they print, and how many Freds are alive before them and at most "
        "while they run. Destroying first never holds more than before; copying first "
        "holds one Fred more until the old one goes, which is what buys the strong "
        "guarantee.",
        "",
        "| Choice | Exception guarantee | Statements | Printed | Freds alive: before, at most |",
        "|---|---|---|---|---|",
    ]
    for entry in costs():
        found = assignment_cost(recorded[entry["name"]], ASSIGNMENT)
        statements = "<br>".join(f"`{code}`" for code in found["codes"])
        printed = "<br>".join(f"`{line}`" for line in found["printed"])
        out.append(
            f"| {entry['title']} | {entry['guarantee']} | {statements} | {printed} "
            f"| {found['before']}, {found['peak']} |"
        )
    return "\n".join(out) + "\n\n"


def cost_records(results, root, gdb):
    """The records the cost of each choice is read from: the demo on the correct
    owner, copying first and by copy and swap, and the standard owners' program."""
    demo = next(result for result in results if result["name"] == "copy-then-destroy")
    build = root.parent.parent
    return {
        "destroy-first": demo["correct"],
        "copy-then-destroy": demo["record"],
        "copy-and-swap": record(root / "copy-and-swap" / "demo", root, gdb),
        "standard-owners": record(build / "examples" / "fredptr-standard-owners", build, gdb),
    }


def try_line(name):
    return (
        f"to try it by hand, `python3 tools/mistakes.py build/debug --try {name}` "
        "builds, runs and records it in the build folder alone."
    )


def static_lines(said):
    return [
        f"- **{tool}:** "
        + ("; ".join(f"`{line}`" for line in said[tool]) + "." if said[tool] else "nothing.")
        for tool in ("g++", "clang++", "clang-tidy")
    ]


def zero_section(zero):
    entry, recorded, ran = beyond()["rule-of-zero"], zero["record"], zero["printed"]
    destroyed = [life["destroyed"] is not None for life in recorded["freds"].values()]
    check = zero["memcheck"]
    return (
        "\n".join(
            [
                f"## {entry['title']}",
                "",
                "[`examples/mistakes/rule-of-zero.cpp`](../examples/mistakes/rule-of-zero.cpp), "
                "on the correct `FredPtr`; "
                + try_line("rule-of-zero")
                + " "
                + entry["rule"].strip(),
                "",
                "It prints:",
                "",
                "```",
                *ran["lines"],
                "```",
                "",
                f"It {ran['ended']}.",
                "",
                *static_lines(zero["static"]),
                "- **memcheck:** "
                + ("nothing to report." if check is None else f"`{check['report']}`."),
                "- **The recording:** "
                + (
                    f"{len(recorded['findings'])} findings"
                    if recorded["findings"]
                    else "no findings"
                )
                + f"; {sum(destroyed)} of {len(destroyed)} Freds destroyed, each once.",
                "  Step through it: [the page](mistakes/rule-of-zero.html); "
                "[the picture](mistakes/rule-of-zero.svg).",
                "",
            ]
        )
        + "\n"
    )


def non_copyable_section(errors):
    entry = beyond()["non-copyable"]
    out = [
        f"## {entry['title']}",
        "",
        "[`examples/mistakes/non-copyable.diff`](../examples/mistakes/non-copyable.diff); "
        "to try it by hand, `python3 tools/mistakes.py build/debug --try non-copyable` "
        "applies it in the build folder alone and prints what the compilers say. "
        + entry["rule"].strip(),
        "",
        "```diff",
        patch_text("non-copyable", ".diff"),
        "```",
        "",
    ]
    for compiler, by_file in errors.items():
        said = [
            f"`{file}`: {len(found)} errors, the first `{found[0]}`" if found else f"`{file}`: none"
            for file, found in by_file.items()
        ]
        out.append(f"- **{compiler}**, with the project's warning flags: " + "; ".join(said) + ".")
    return "\n".join(out) + "\n\n"


def files(results, zero=None, errors=None, cost=None):
    """Every file the gallery writes, and its text: the mistakes', and the rule of
    zero's, the non-copyable owner's and the cost of each choice if given."""
    written = {PAGE: document(results, zero, errors, cost)}
    if zero is not None:
        written[DOCS / "mistakes" / "rule-of-zero.svg"] = picture.svg(zero["record"])
        shown = DOCS / "mistakes" / "rule-of-zero.html"
        written[shown] = page.html(zero["record"], linked_at=shown)
    for result in results:
        written[DOCS / "mistakes" / f"{result['name']}.svg"] = picture.svg(result["record"])
        shown = DOCS / "mistakes" / f"{result['name']}.html"
        written[shown] = page.comparison(
            result["record"],
            result["correct"],
            ("With the mistake", "With the correct FredPtr"),
            note_captions=(CORRECT_OWNER_NOTE, None),
            linked_at=shown,
        )
    return written


def differences(written, only=None):
    """The files, or the one mistake's section, that differ from what is committed."""
    differing = []
    for path, text in written.items():
        old = generated.committed(path)
        if only is not None and path == PAGE:
            old, text = section_of(old, only), section_of(text, only)
        differing.append(generated.difference(path.relative_to(ROOT), old, text))
    return [difference for difference in differing if difference]


def section_of(text, name):
    entries = [
        *mistakes(),
        *beyond().values(),
        {"name": "cost", "title": "The cost of each choice"},
    ]
    title = "## " + next(entry["title"] for entry in entries if entry["name"] == name) + "\n"
    if title not in text:
        return ""
    start = text.index(title)
    end = text.find("\n## ", start + 1)
    return text[start : end if end >= 0 else len(text)]


def try_one(name, build, gdb):
    """Builds one mistake in its own folder of the build, runs it as a learner
    would, and records it: the source tree is left alone."""
    if name == "non-copyable":
        folder = build_folder(build) / name
        errors = non_copyable(folder, build_folder(build))
        for compiler, by_file in errors.items():
            for file, found in by_file.items():
                print(f"\n{compiler}, {file}: {len(found)} errors")
                print("".join(f"  {line}\n" for line in found), end="")
        return 0
    if name == "rule-of-zero":
        target = "mistake-rule-of-zero-program"
        if subprocess.run(["cmake", "--build", str(build), "--target", target]).returncode:
            print(f"mistakes.py: {name} did not build", file=sys.stderr)
            return 1
        return show_run(build_folder(build) / name / "program", None, gdb)
    targets = [f"mistake-{name}-demo", f"mistake-{name}-tests"]
    if (GALLERY / f"{name}.cpp").exists():
        targets.append(f"mistake-{name}-program")
    built = subprocess.run(["cmake", "--build", str(build), "--target", *targets], check=False)
    if built.returncode != 0:
        print(f"mistakes.py: {name} did not build", file=sys.stderr)
        return 1
    folder = build_folder(build) / name
    own = GALLERY / f"{name}.cpp"
    return show_run(folder / ("program" if own.exists() else "demo"), folder, gdb)


def show_run(program, folder, gdb):
    """Runs the program, memcheck, the unit tests built in folder (if any) and the
    recorder, and prints what each says, with the page's address."""
    print(
        f"\n$ {program.relative_to(Path.cwd()) if program.is_relative_to(Path.cwd()) else program}"
    )
    ran = subprocess.run(
        [str(program)], input=b"\n", capture_output=True, timeout=TIMEOUT, check=False
    )
    sys.stdout.write(ran.stdout.decode("utf-8", "replace"))
    sys.stdout.write(ran.stderr.decode("utf-8", "replace"))
    print(f"(the program {status_text(ran.returncode)})")
    check = memcheck(program)
    print(
        "\nmemcheck: "
        + ("nothing to report" if check is None else check["report"])
        + (f"; in all, {check['lost']}" if check and check["lost"] else "")
    )
    if folder is not None:
        failed, total = failing_unit_tests(folder)
        print(
            f"FredPtr's unit tests: {len(failed)} of {total} fail"
            + "".join(f"\n  {test}" for test in failed)
        )
    recorded = launch.record(str(program), gdb=gdb)
    print()
    sys.stdout.write(terminal.table(recorded))
    html = program.parent / "page.html"
    html.write_text(page.html(recorded, note_caption=CORRECT_OWNER_NOTE), encoding="utf-8")
    print(f"\nStep through it: {html.as_uri()}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", type=Path, help="the debug build's folder")
    parser.add_argument("--gdb", default="gdb")
    parser.add_argument(
        "--try",
        dest="one",
        metavar="NAME",
        choices=[entry["name"] for entry in mistakes()] + list(beyond()),
        help="build, run and record this mistake alone, and write nothing in the source tree",
    )
    args = parser.parse_args()
    if args.one:
        return try_one(args.one, args.build, args.gdb)
    root = build_folder(args.build)
    results = [outcome(entry["name"], root, args.gdb) for entry in mistakes()]
    zero = rule_of_zero(root, args.gdb)
    with tempfile.TemporaryDirectory() as scratch:
        errors = non_copyable(Path(scratch), root)
    generated.write(files(results, zero, errors, cost_records(results, root, args.gdb)))
    return 0
