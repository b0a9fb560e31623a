"""One mistake tried by hand, as a learner would: built in its own folder of the
build, run, checked and recorded, with what each says printed and the page's
address; the source tree is left alone."""

import subprocess
import sys
from pathlib import Path

from ..recording import launch, page, terminal
from ..variants import run
from . import beyond, runs
from .manifest import GALLERY
from .render import CORRECT_OWNER_NOTE


def try_one(name, build, gdb):
    folder = runs.build_folder(build) / name
    if name == "non-copyable":
        for compiler, by_file in beyond.non_copyable(runs.build_folder(build)).items():
            for file, found in by_file.items():
                print(f"\n{compiler}, {file}: {len(found)} errors")
                print("".join(f"  {line}\n" for line in found), end="")
        return 0
    if name == "rule-of-zero":
        targets = ["mistake-rule-of-zero-program"]
    else:
        targets = [f"mistake-{name}-demo"]
        if (GALLERY / f"{name}.cpp").exists():
            targets.append(f"mistake-{name}-program")
    built = subprocess.run(["cmake", "--build", str(build), "--target", *targets], check=False)
    if built.returncode != 0:
        print(f"mistakes.py: {name} did not build", file=sys.stderr)
        return 1
    if name == "rule-of-zero":
        return show_run(folder / "program", None, build, gdb)
    own = (GALLERY / f"{name}.cpp").exists()
    return show_run(folder / ("program" if own else "demo"), folder, build, gdb)


def show_run(program, folder, build, gdb):
    """Runs the program, memcheck, the unit tests on the owner patched in folder (if
    any) and the recorder, and prints what each says, with the page's address."""
    print(
        f"\n$ {program.relative_to(Path.cwd()) if program.is_relative_to(Path.cwd()) else program}"
    )
    ran = run.program(program, stdin="\n")
    sys.stdout.write(ran.stdout)
    sys.stdout.write(ran.stderr)
    print(f"(the program {run.describe(ran.ending)})")
    check = runs.memcheck(program, runs.build_folder(build))
    print(
        "\nmemcheck: "
        + ("nothing to report" if check is None else check["report"])
        + (f"; in all, {check['lost']}" if check and check["lost"] else "")
    )
    if folder is not None:
        failed, total = runs.failing_unit_tests(folder.name, folder.parent)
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
