"""The learner's run beside the solution's: the solution's recording, made once,
and the page of the two runs, with the first row where they differ."""

import functools
import hashlib
import json
import os
from pathlib import Path

from ..recording import compare, launch, page
from .verdicts import Divergence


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
    if saved.exists():
        return json.loads(saved.read_text(encoding="utf-8"))
    recorded = launch.record(str(program), gdb=gdb, services=True)
    saved.parent.mkdir(parents=True, exist_ok=True)
    part = saved.with_suffix(f".{os.getpid()}.part")  # a check beside may write it too
    part.write_text(json.dumps(recorded), encoding="utf-8")
    part.replace(saved)
    return recorded


def divergence(recorded, solution, html, title):
    """Writes the page of the learner's run (titled title) beside the solution's to
    html, and returns where the two first differ, or None where they do not."""
    pairs = compare.align(recorded, solution)
    shown = page.comparison(recorded, solution, (title, "The solution"), pairs=pairs)
    html.write_text(shown, encoding="utf-8")
    row = compare.first_difference(recorded, solution, pairs)
    if row is None:
        return None
    yours, theirs = pairs[row]
    return Divergence(html.as_uri(), row, yours, theirs)
