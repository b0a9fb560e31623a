"""Files the tools generate: written, or compared with what is committed."""

import difflib


def committed(path):
    return path.read_text(encoding="utf-8") if path.exists() else ""


def difference(path, old, new):
    """How new differs from the committed old, as a unified diff; "" if it does not."""
    return "".join(
        difflib.unified_diff(
            old.splitlines(keepends=True),
            new.splitlines(keepends=True),
            f"committed {path}",
            f"generated {path}",
        )
    )


def write(files):
    for path, text in files.items():
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
