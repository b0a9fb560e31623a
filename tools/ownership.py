#!/usr/bin/env python3
"""Records who owns what in the demo's scenario, from the real program under gdb, and
writes it where a reader sees it: the README's scenario listing and step table, and
the picture docs/lifetimes.svg. Nothing of them is drawn by hand.

Usage:
    ownership.py DEMO                 rewrite README.md and docs/lifetimes.svg
    ownership.py DEMO --check DIR     write them into DIR instead, and fail if they
                                      differ from the committed ones

DEMO is the demo built without optimisation and with debug information, as the
debug preset builds it; `cmake --build --preset debug --target ownership` runs the
first form.
"""

import argparse
import difflib
import json
import os
import subprocess
import sys
import tempfile
from html import escape
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
GDB_SCRIPTS = [ROOT / "tools" / "gdb" / "fredptr_printers.py",
               ROOT / "tools" / "gdb" / "record_scenario.py"]
README = Path("README.md")
PICTURE = Path("docs") / "lifetimes.svg"
REGENERATE = "cmake --build --preset debug --target ownership"
OWNERS = ("p", "q", "r", "s")
RELEASED = "released"
MAIN = "main"  # the holder of a released Fred


def record(demo, gdb):
    """Runs the demo under gdb and returns its record of the scenario."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "record.json")
        command = [gdb, "-batch", "-nx"]
        for script in GDB_SCRIPTS:
            command += ["-x", str(script)]
        command += ["--args", demo]
        result = subprocess.run(command, env=dict(os.environ, FREDPTR_RECORD_JSON=out),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=300, check=False)
        if result.returncode != 0 or not os.path.exists(out):
            sys.exit(f"ownership.py: gdb could not record the scenario:\n"
                     f"{result.stdout}{result.stderr}")
        with open(out, encoding="utf-8") as recorded:
            return json.load(recorded)["steps"]


# What each step shows, in words and in the picture.

def state_text(state):
    return {
        "not made yet": "—",
        "empty": "empty",
        "holds": f"ID {state.get('id')}",
        "dangling": "dangling",
        "gone": "gone",
        "not set yet": "—",
        "null": "null",
    }[state["state"]]


def printed_lines(step):
    """Each line the step printed, with the owner whose death printed it, if any."""
    if "deaths" not in step:
        return [(line, None) for line in step["printed"]]
    lines = []
    for death in step["deaths"]:
        lines += [(line, death["owner"]) for line in death["printed"]] or [(None, death["owner"])]
    return lines


def holders(steps):
    """For each Fred: the step that made it and the step that destroyed it (None for
    neither), each with where in its step that happened, as a fraction of the step
    that keeps the step's events in their order; and who held it after each step."""
    freds = {}

    def life(fred):
        return freds.setdefault(fred, {"made": None, "destroyed": None, "held": {}})

    for number, step in enumerate(steps):
        events = [line for line, _ in printed_lines(step)
                  if line and line.startswith("Fred::") and "service()" not in line]
        for index, line in enumerate(events):
            event = "destroyed" if "::dtor" in line else "made"
            life(int(line.rsplit("=", 1)[1]))[event] = (number, (index + 1) / (len(events) + 1))
        for owner, state in step["owners"].items():
            if state["state"] == "holds":
                life(state["id"])["held"][number] = owner
        if step["released"]["state"] == "holds":
            life(step["released"]["id"])["held"][number] = MAIN
    return dict(sorted(freds.items()))


# The README.

def printed_items(step):
    """What the step printed, as (text, is_a_line_of_output, owner) for each line: an
    empty line and an owner's death that printed nothing are said in words."""
    for line, owner in printed_lines(step):
        if line is None:
            yield "nothing", False, owner
        elif line == "":
            yield "(empty line)", False, owner
        else:
            yield line, True, owner


def source_listing(steps):
    width = max(len(step["code"]) for step in steps) + 2
    rows = []
    for step in steps:
        code = step["code"]
        for text, _, owner in printed_items(step):
            comment = f"// {text:<20} ({owner} dies)" if owner else f"// {text}"
            rows.append(f"{code:<{width}}{comment}")
            code = ""
        if code:  # the step printed nothing
            rows.append(code)
    return "```cpp\n" + "\n".join(rows) + "\n```\n"


def printed_cell(step):
    return "<br>".join((f"`{text}`" if output else text) + (f" ({owner})" if owner else "")
                       for text, output, owner in printed_items(step))


def step_table(steps):
    header = ["#", "Statement", *OWNERS, f"`{RELEASED}`", "Printed", "What it shows"]
    rows = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    previous = None
    for number, step in enumerate(steps, 1):
        states = [step["owners"][owner] for owner in OWNERS] + [step["released"]]
        before = previous or [{"state": "not made yet"}] * len(OWNERS) + [{"state": "not set yet"}]
        cells = [f"**{state_text(state)}**" if state != old else state_text(state)
                 for state, old in zip(states, before)]
        code = step["code"].replace("|", "\\|")
        note = step["note"].replace("|", "\\|")
        rows.append("| " + " | ".join([str(number), f"`{code}`", *cells, printed_cell(step),
                                       note]) + " |")
        previous = states
    return "\n".join(rows) + "\n"


def replace_between_markers(text, name, content):
    begin = f"<!-- {name}: begin, generated by tools/ownership.py from the real program -->\n"
    end = f"<!-- {name}: end -->\n"
    start = text.index(begin) + len(begin)
    return text[:start] + content + text[text.index(end, start):]


def readme(text, steps):
    text = replace_between_markers(text, "scenario", source_listing(steps))
    return replace_between_markers(text, "ownership", step_table(steps))


# The picture: a row for each Fred, a column for each step, and a bar for each Fred's
# life, marked with who held it. Okabe and Ito's palette keeps the holders apart for
# colour-blind readers too, and every span is named in text as well; the background is
# drawn, so the picture reads the same on a light page and a dark one.

COLOURS = {  # fill, and the text colour that contrasts with it
    "p": ("#0072B2", "#FFFFFF"),
    "q": ("#E69F00", "#000000"),
    "r": ("#009E73", "#000000"),
    "s": ("#CC79A7", "#000000"),
    MAIN: ("#D55E00", "#000000"),
}
FONT = "font-family=\"DejaVu Sans, Verdana, sans-serif\""
MONO = "font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\""


def picture(steps):
    freds = holders(steps)
    width, label_width, margin, right_margin = 860, 70, 16, 96
    column = (width - label_width - margin - right_margin) / len(steps)
    header, row_height, bar_height = 190, 34, 22
    legend_top = header + row_height * len(freds) + 16
    height = legend_top + 56

    def position(step, fraction):
        return margin + label_width + column * (step + fraction)

    def centre(step):
        return position(step, 0.5)

    def number(value):
        return f"{value:.1f}".rstrip("0").rstrip(".")

    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" role="img" aria-labelledby="title desc">',
        '<title id="title">Who owns each Fred, step by step</title>',
        '<desc id="desc">' + escape(describe(freds, steps)) + "</desc>",
        f'<rect x="0.5" y="0.5" width="{width - 1}" height="{height - 1}" rx="8" '
        'fill="#FFFFFF" stroke="#8C959F"/>',
        f'<text x="{margin}" y="26" {FONT} font-size="16" font-weight="bold" '
        'fill="#1F2328">Who owns each Fred, step by step</text>',
    ]
    for index, step in enumerate(steps):
        x = number(centre(index))
        out.append(f'<line x1="{x}" y1="{header - 8}" x2="{x}" '
                   f'y2="{legend_top - 10}" stroke="#D0D7DE" stroke-width="1"/>')
        out.append(f'<text x="{x}" y="{header - 12}" {FONT} font-size="12" '
                   f'text-anchor="middle" fill="#1F2328">{index + 1}</text>')
        out.append(f'<text transform="translate({number(centre(index) + 4)} {header - 28}) '
                   f'rotate(-55)" {MONO} font-size="11" fill="#1F2328">'
                   f'{escape(short_code(step["code"]))}</text>')
    for row, (fred, life) in enumerate(freds.items()):
        top = header + row * row_height
        out.append(f'<text x="{margin}" y="{number(top + 16)}" {FONT} font-size="13" '
                   f'fill="#1F2328">Fred {fred}</text>')
        out += bar(life, len(steps), position, top + (row_height - bar_height) / 2 - 4,
                   bar_height, number)
    out += legend(margin, legend_top, number)
    out.append("</svg>")
    return "\n".join(out) + "\n"


def short_code(code):
    return code if len(code) <= 24 else code[:23] + "…"


def spans(life, step_count):
    """The spans of one Fred's life, as [first step, last step, holder]."""
    made = life["made"][0] if life["made"] else 0
    end = life["destroyed"][0] if life["destroyed"] else step_count
    result = []
    for step in range(made, end):
        holder = life["held"].get(step, "?")
        if result and result[-1][2] == holder:
            result[-1][1] = step + 1
        else:
            result.append([step, step + 1, holder])
    return result


def bar(life, step_count, position, top, bar_height, number):
    """A Fred's bar: from where in its step it was made to where in its step it was
    destroyed, through the middle of every step it lived through."""
    start = position(*life["made"]) if life["made"] else position(0, 0)
    end = position(*life["destroyed"]) if life["destroyed"] else position(step_count, 0.3)
    out = []
    for first, last, holder in spans(life, step_count):
        fill, ink = COLOURS.get(holder, ("#8C959F", "#000000"))
        x1 = start if life["made"] and first == life["made"][0] else position(first, 0.5)
        x2 = position(last, 0.5) if life["destroyed"] is None or last < life["destroyed"][0] \
            else end
        x2 = min(x2, end)
        out.append(f'<rect x="{number(x1)}" y="{number(top)}" width="{number(x2 - x1)}" '
                   f'height="{bar_height}" rx="4" fill="{fill}"/>')
        out.append(f'<text x="{number((x1 + x2) / 2)}" y="{number(top + bar_height - 7)}" '
                   f'{MONO} font-size="12" font-weight="bold" text-anchor="middle" '
                   f'fill="{ink}">{escape(holder)}</text>')
    if life["made"]:
        out.append(f'<circle cx="{number(start)}" cy="{number(top + bar_height / 2)}" '
                   'r="5" fill="#1F2328" stroke="#FFFFFF" stroke-width="1.5"/>')
    if life["destroyed"]:
        x, y = end, top + bar_height / 2
        out.append(f'<path d="M{number(x - 5)} {number(y - 5)}L{number(x + 5)} {number(y + 5)}'
                   f'M{number(x + 5)} {number(y - 5)}L{number(x - 5)} {number(y + 5)}" '
                   'stroke="#1F2328" stroke-width="2.5"/>')
    return out


def legend(left, top, number):
    out = [f'<text x="{left}" y="{top + 16}" {FONT} font-size="12" fill="#1F2328">'
           "Held by:</text>"]
    x = left + 62
    for holder, (fill, ink) in COLOURS.items():
        name = "main, after release" if holder == MAIN else holder
        box = 26 if holder != MAIN else 150
        out.append(f'<rect x="{x}" y="{top + 3}" width="{box}" height="18" rx="4" '
                   f'fill="{fill}"/>')
        out.append(f'<text x="{number(x + box / 2)}" y="{top + 16}" {MONO} font-size="12" '
                   f'font-weight="bold" text-anchor="middle" fill="{ink}">{escape(name)}</text>')
        x += box + 10
    x += 14
    out.append(f'<circle cx="{x + 5}" cy="{top + 12}" r="5" fill="#1F2328"/>')
    out.append(f'<text x="{x + 16}" y="{top + 16}" {FONT} font-size="12" fill="#1F2328">'
               "made</text>")
    x += 70
    out.append(f'<path d="M{x} {top + 7}L{x + 10} {top + 17}M{x + 10} {top + 7}L{x} {top + 17}" '
               'stroke="#1F2328" stroke-width="2.5"/>')
    out.append(f'<text x="{x + 16}" y="{top + 16}" {FONT} font-size="12" fill="#1F2328">'
               "destroyed</text>")
    out.append(f'<text x="{left}" y="{top + 42}" {FONT} font-size="12" fill="#1F2328">'
               "Steps are numbered as in the README's table; what one step makes and "
               "destroys is spaced across it in order.</text>")
    return out


def describe(freds, steps):
    """The picture in words, for a reader who cannot see it."""
    sentences = []
    for fred, life in freds.items():
        parts = [f"Fred {fred} is made at step {life['made'][0] + 1}"
                 if life["made"] else f"Fred {fred} exists from the start"]
        for first, last, holder in spans(life, len(steps)):
            who = "main, after release" if holder == MAIN else holder
            parts.append(f"held by {who} from step {first + 1}")
        parts.append(f"destroyed at step {life['destroyed'][0] + 1}"
                     if life["destroyed"] else "never destroyed")
        sentences.append(", ".join(parts) + ".")
    return " ".join(sentences)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("demo")
    parser.add_argument("--check", metavar="DIR",
                        help="write into DIR and compare with the committed files")
    parser.add_argument("--gdb", default="gdb")
    args = parser.parse_args()

    steps = record(args.demo, args.gdb)
    committed_readme = (ROOT / README).read_text(encoding="utf-8")
    outputs = {README: readme(committed_readme, steps), PICTURE: picture(steps)}

    target = Path(args.check) if args.check else ROOT
    differs = False
    for path, text in outputs.items():
        (target / path).parent.mkdir(parents=True, exist_ok=True)
        (target / path).write_text(text, encoding="utf-8")
        committed = ROOT / path
        old = committed.read_text(encoding="utf-8") if committed.exists() else ""
        if args.check and old != text:
            differs = True
            sys.stdout.writelines(difflib.unified_diff(
                old.splitlines(keepends=True), text.splitlines(keepends=True),
                f"committed {path}", f"recorded {path}"))
    if differs:
        print(f"\nThe recorded ownership differs from the committed files. Regenerate them "
              f"with:\n    {REGENERATE}")
        return 1
    if args.check:
        print(f"README.md and {PICTURE} match the recorded scenario")
    return 0


if __name__ == "__main__":
    sys.exit(main())
