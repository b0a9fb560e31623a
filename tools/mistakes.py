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

tests/mistakes_test.py checks them against the runs.

What varies from run to run is masked: addresses, process ids, paths, and the
identifier a destroyed Fred prints from freed memory.
"""

import argparse
import difflib
import os
import re
import signal
import subprocess
import sys
import tomllib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from recording import generated, launch, page, picture, vocabulary  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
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


def mask_identifiers(lines, handed_out):
    """A destroyed Fred's identifier read from freed memory is garbage: say so."""

    def mask(match):
        return match[0] if int(match[1]) in handed_out else "ID=(read from freed memory)"

    return [re.sub(r"ID=(-?\d+)", mask, line) for line in lines]


def transcript(build):
    """The patched demo's transcript against the golden one, as a diff."""
    result = run([str(build / "demo")])
    golden = GOLDEN.read_text(encoding="utf-8").splitlines()
    printed = result.stdout.decode("utf-8", "replace").splitlines()
    made = {
        int(line.rsplit("=", 1)[1])
        for line in printed
        if line.startswith(("Fred::ctor ", "Fred::copy ctor "))
    }
    printed = mask_identifiers(printed, made)
    diff = list(difflib.unified_diff(golden, printed, "golden", "patched", n=1, lineterm=""))
    error = result.stderr.decode("utf-8", "replace").strip().splitlines()
    return {
        "diff": diff[2:],
        "ended": status_text(result.returncode),
        "stderr": error[-1] if error else "",
    }


def memcheck(program):
    """memcheck's first report on the program, and the first frame of this project's
    code it names, or None."""
    result = run(
        ["valgrind", "-q", "--leak-check=full", "--show-leak-kinds=definite", str(program)]
    )
    lines = [
        re.sub(r"^==\d+== ?", "", line)
        for line in result.stderr.decode("utf-8", "replace").splitlines()
        if line.startswith("==")
    ]
    for index, line in enumerate(lines):
        if line and not line.startswith(" "):
            report = re.sub(r"loss record \d+ of \d+", "loss record", line)
            for frame in lines[index + 1 :]:
                match = re.match(r"\s+(?:at|by) 0x[0-9A-F]+: (.*\((\w+\.cpp):\d+\))$", frame)
                if match:
                    return {"report": report, "where": match[1]}
                if not frame.startswith(" "):
                    break
            return {"report": report, "where": None}
    return None


def failing_unit_tests(build):
    """The names of FredPtr's unit tests that fail on the patched owner, each run on
    its own, since one may crash the process, and in the mistake's own folder, where
    a test's scratch files are no other's."""
    listing = run([str(build / "unit-tests"), "--gtest_list_tests"], cwd=build).stdout.decode()
    names, suite = [], ""
    for line in listing.splitlines():
        if not line.startswith(" ") and line.endswith("."):
            suite = line
        elif line.startswith("  "):
            names.append(suite + line.split("#")[0].strip())
    failed = [
        name
        for name in names
        if run([str(build / "unit-tests"), f"--gtest_filter={name}"], cwd=build).returncode != 0
    ]
    return failed, len(names)


def record(program, build, gdb):
    recorded = launch.record(str(program), gdb=gdb)
    # Paths of this machine and of the build folder go; the file names stay.
    recorded["program"] = os.path.relpath(program, build)
    source = ROOT / recorded["source"]["path"]
    if source.is_relative_to(build):
        recorded["source"]["path"] = str(source.relative_to(build))
    # The same from what the program itself said: an assertion names its file.
    for said in [recorded["ended"], *recorded["findings"]]:
        for prefix in (f"{build}/", f"{ROOT}/"):
            if "message" in said:
                said["message"] = said["message"].replace(prefix, "")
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
    program = build / ("program" if own.exists() else "demo")
    failed, total = failing_unit_tests(build)
    return {
        "name": name,
        "program": f"examples/mistakes/{name}.cpp" if own.exists() else None,
        "transcript": None if own.exists() else transcript(build),
        "memcheck": memcheck(program),
        "failed": failed,
        "unit_tests": total,
        "record": record(program, build, gdb),
    }


def patch_text(name):
    lines = (GALLERY / f"{name}.patch").read_text(encoding="utf-8").splitlines()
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
        f"[`examples/mistakes/{name}.patch`](../examples/mistakes/{name}.patch) "
        "(`git apply` it from the repository's root to try it by hand). " + rule,
        "",
        "```diff",
        patch_text(name),
        "```",
        "",
    ]
    if result["program"]:
        out += [
            f"The demo's scenario never reaches this fault, so it runs a program of its "
            f"own, [`{result['program']}`](../{result['program']}).",
            "",
        ]
    else:
        ran = result["transcript"]
        out += [
            "It runs the demo's scenario. Its transcript, against "
            "`tests/golden/transcript.txt`:",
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
    check = result["memcheck"]
    out.append(
        "- **memcheck:** "
        + (
            "nothing to report."
            if check is None
            else f"`{check['report']}`" + (f", at `{check['where']}`." if check["where"] else ".")
        )
    )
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
        f"  Step through it: [the page](mistakes/{name}.html), "
        f"[the picture](mistakes/{name}.svg).",
        "",
    ]
    return "\n".join(out) + "\n"


def document(results):
    intro = [
        "# Broken on purpose: the mistakes of a hand-written owner",
        "",
        "Each section below is one small change to `src/FredPtr.cpp` or `src/FredPtr.h` "
        "that breaks one rule an owner like `FredPtr` must keep, and what then goes wrong, "
        "as the runs of the patched program show it: the transcript, valgrind's memcheck, "
        "this project's own unit tests, and the recorder. Everything here but each "
        "rule's two sentences is written by `tools/mistakes.py` from those runs; "
        f"`{REGENERATE}` writes it anew, and the `mistakes.*` tests of the debug preset "
        "fail when it is no longer what the runs show, or a patch no longer applies.",
        "",
        "Identifiers that a destroyed Fred prints from freed memory are shown as "
        "`(read from freed memory)`, and addresses and paths are left out: they vary from "
        "build to build and run to run.",
        "",
    ]
    return "\n".join(intro) + "\n" + "\n".join(section(result) for result in results)


def files(results):
    """Every file the gallery writes, and its text."""
    written = {PAGE: document(results)}
    for result in results:
        written[DOCS / "mistakes" / f"{result['name']}.svg"] = picture.svg(result["record"])
        written[DOCS / "mistakes" / f"{result['name']}.html"] = page.html(
            result["record"], note_caption=CORRECT_OWNER_NOTE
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
    title = "## " + next(entry["title"] for entry in mistakes() if entry["name"] == name) + "\n"
    if title not in text:
        return ""
    start = text.index(title)
    end = text.find("\n## ", start + 1)
    return text[start : end if end >= 0 else len(text)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", type=Path, help="the debug build's folder")
    parser.add_argument("--gdb", default="gdb")
    args = parser.parse_args()
    results = [outcome(entry["name"], build_folder(args.build), args.gdb) for entry in mistakes()]
    generated.write(files(results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
