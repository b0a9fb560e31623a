"""The learner's run beside the solution's: the solution's recording, made once,
and the page of the two runs, with the first row where they differ."""

import functools
import hashlib
import json
import os
import threading
from pathlib import Path

from ..recording import compare, launch, page
from .verdicts import Divergence
from .workspace import write_whole


@functools.cache
def recorder_version():
    recorder = Path(launch.__file__).parent
    digest = hashlib.sha256()
    for source in sorted(recorder.glob("**/*.py")):
        digest.update(source.read_bytes())
    return digest.hexdigest()


def solution_record(program, objects, gdb):
    """The recording of the solution's program, made once for the objects it was
    linked from, whose names say their contents, and the recorder that recorded
    it: it changes only with the project. It is kept among the objects, which
    checks may share."""
    linked = program.with_name(program.name + ".parts").read_text(encoding="utf-8")
    stamp = hashlib.sha256((linked + recorder_version()).encode()).hexdigest()[:16]
    saved = objects / "records" / f"solution-{stamp}.json"
    try:
        kept = json.loads(saved.read_text(encoding="utf-8"))
        if isinstance(kept, dict) and "steps" in kept:
            return kept
    except (OSError, ValueError):
        pass  # not made yet, or not whole: made again
    recorded = launch.record(str(program), gdb=gdb, services=True)
    saved.parent.mkdir(parents=True, exist_ok=True)
    write_whole(saved, json.dumps(recorded))  # a check beside may write it too
    return recorded


# What a step of a solution whose code is not shown says in its place.
HIDDEN = "(the solution's statement: `learn.py solution` shows it once you pass)"


def without_code(recorded):
    """The record with the program's code left out: its source's lines blank, no
    step's statement or comment; what each step printed, who held which Fred and
    what the recorder found stay."""
    lines = recorded["source"]["text"].count("\n")
    steps = [
        dict(step, code=HIDDEN if step.get("code") else step.get("code"), note=None)
        for step in recorded["steps"]
    ]
    return dict(recorded, source=dict(recorded["source"], text="\n" * lines), steps=steps)


def divergence(recorded, solution, html, title, solution_code=True):
    """Writes the page of the learner's run (titled title) beside the solution's to
    html, and returns where the two first differ, or None where they do not. The
    solution's code is shown only if solution_code: a learner's program exercise
    is answered by the code itself."""
    pairs = compare.align(recorded, solution)
    row = compare.first_difference(recorded, solution, pairs)
    if solution_code:
        shown = page.comparison(recorded, solution, (title, "The solution"), pairs=pairs)
    else:
        titles = (title, "The solution's run")
        shown = page.comparison(recorded, without_code(solution), titles, pairs=pairs)
    # Written beside it and moved into place whole: a check beside this one, of
    # the same exercise, may write it too, and a browser read it meanwhile.
    part = html.with_name(f".{html.name}.{os.getpid()}.{threading.get_ident()}.part")
    part.write_text(shown, encoding="utf-8")
    part.replace(html)
    if row is None:
        return None
    yours, theirs = pairs[row]
    return Divergence(html.as_uri(), row, yours, theirs)
