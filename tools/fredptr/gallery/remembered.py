"""Results that many mistakes share, worked out once and kept in the build folder:
what the tools say of the correct sources, and the correct demo's recording.
Each is kept under a name made of all it is worked out from, so that a change to
any of it works it out again; the tests that run side by side wait for the one
that works it out, rather than each doing the same work."""

import fcntl
import hashlib
import json
import os
from pathlib import Path

# The code that works the results out: a change to how a tool is run counts too.
CODE = sorted(
    path
    for room in ("gallery", "variants")
    for path in (Path(__file__).parents[1] / room).glob("*.py")
)


def remembered(build_root, what, inputs, compute):
    """compute()'s result (JSON), kept in build_root/remembered/ under a name made
    of what (JSON: the tool, its flags and version), the bytes of the files
    inputs and of the code that works it out."""
    key = hashlib.sha256(json.dumps(what).encode())
    for path in [*sorted(set(map(Path, inputs))), *CODE]:
        key.update(f"\0{path}\0".encode() + path.read_bytes())
    kept = build_root / "remembered" / f"{key.hexdigest()[:24]}.json"
    kept.parent.mkdir(parents=True, exist_ok=True)
    with open(kept.with_suffix(".lock"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if kept.exists():
            return json.loads(kept.read_text(encoding="utf-8"))
        result = compute()
        part = kept.with_name(f"{kept.name}.{os.getpid()}")
        part.write_text(json.dumps(result), encoding="utf-8")
        os.replace(part, kept)  # whole, or not there, should this run be stopped
        return result
