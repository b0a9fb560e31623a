"""The record as a picture: a band for each step, a bar for each Fred's life marked
with who held it, an arrow from each copy to the Fred it copies, a lane for each
holder (empty, holding, dangling), and the findings where they happen.

The palette is Okabe and Ito's, which colour-blind readers tell apart too, and every
span says its holder in text; the background is drawn, so the picture reads the same
on a light page and a dark one; its <desc> says all of it in words.
"""

import math
from html import escape

from .kinds import OWNER_KINDS
from .record import holder_keys
from .vocabulary import WORDS, elsewhere, finding, state, statement

PALETTE = [  # fill, and the text colour that contrasts with it
    ("#0072B2", "#FFFFFF"),
    ("#E69F00", "#000000"),
    ("#009E73", "#000000"),
    ("#CC79A7", "#000000"),
    ("#56B4E9", "#000000"),
    ("#D55E00", "#000000"),
    ("#F0E442", "#000000"),
    ("#000000", "#FFFFFF"),
]
INK, FAINT, BAND, ALERT = "#1F2328", "#8C959F", "#F0F3F6", "#B00020"
FONT = 'font-family="DejaVu Sans, Verdana, sans-serif"'
MONO = 'font-family="DejaVu Sans Mono, Menlo, Consolas, monospace"'
COLUMN, ROW, BAR, MARGIN = 46, 30, 20, 16
FRED_ROW = ROW + 4  # the gap above each Fred's bar holds its findings' marks
CHAR = 6.7  # the width of one character of the 11 px monospace font
ELSEWHERE = object()  # a span's mark: held, but by no holder
ELSEWHERE_PATTERN = (
    '<pattern id="elsewhere" width="8" height="8" patternUnits="userSpaceOnUse">'
    '<rect width="8" height="8" fill="#FFFFFF"/><circle cx="4" cy="4" r="1.5" fill="#8C959F"/>'
    "</pattern>"
)
LABEL_ANGLE = 55  # degrees the statements above the steps are turned up by
# How much of a turned label's length goes up, and how much across.
LABEL_RISE = math.sin(math.radians(LABEL_ANGLE))
LABEL_RUN = math.cos(math.radians(LABEL_ANGLE))


def number(value):
    return f"{value:.1f}".rstrip("0").rstrip(".")


def colours(record):
    return {key: PALETTE[index % len(PALETTE)] for index, key in enumerate(holder_keys(record))}


def event_positions(record):
    """Where in its step each Fred was made and destroyed: events in one step are
    spread across it in their order."""
    made, destroyed, twice = {}, {}, {}
    for index, step in enumerate(record["steps"]):
        events = [
            event
            for event in step["events"]
            if event["event"] in ("made", "copied", "destroyed", "double delete")
        ]
        for order, event in enumerate(events, 1):
            where = (index, order / (len(events) + 1))
            target = {"made": made, "copied": made, "destroyed": destroyed}.get(
                event["event"], twice
            )
            target.setdefault(event["fred"], where)
    return made, destroyed, twice


def holders_of(step, fred):
    """The holders of one Fred after a step, owners first."""
    keys = [
        key
        for key, holder in step["holders"].items()
        if holder["state"] == "holds" and holder["fred"] == fred
    ]
    return sorted(keys, key=lambda key: step["holders"][key]["kind"] not in OWNER_KINDS)


def spans(record, fred, life):
    """A Fred's life as [first step, last step, holders] spans, one per change."""
    end = life["destroyed"] if life["destroyed"] is not None else len(record["steps"]) - 1
    result = []
    for index in range(life["made"], end + 1):
        # In the step that destroys it, it is drawn with the holders it had.
        seen = index - 1 if index == life["destroyed"] and index > life["made"] else index
        step = record["steps"][seen]
        held = tuple(holders_of(step, fred))
        if not held and fred in step.get("elsewhere", {}):
            held = (ELSEWHERE, step["elsewhere"][fred])
        if result and result[-1][2] == held:
            result[-1][1] = index
        else:
            result.append([index, index, held])
    return result


class Grid:
    """Where everything goes: the columns of the steps, the rows of the Freds and
    the lanes of the holders, from the top down, and how big the picture is."""

    def __init__(self, record):
        steps, freds = record["steps"], record["freds"]
        self.keys = holder_keys(record)
        label_width = (
            max([len(f"Fred {fred}") for fred in freds] + [len(key) for key in self.keys] + [8])
            * 7.5
            + 12
        )
        self.left = MARGIN + label_width
        longest = max((len(statement(step)) for step in steps), default=0)
        self.header = 60 + longest * CHAR * LABEL_RISE + 24
        self.freds_top = self.header + 10
        self.lanes_top = self.freds_top + FRED_ROW * len(freds) + 34
        self.legend_top = self.lanes_top + ROW * len(self.keys) + 18
        # Wide enough for the rotated statements, and for the legend.
        self.width = max(self.left + COLUMN * len(steps) + longest * CHAR * LABEL_RUN + MARGIN, 720)
        # A Fred held where no holder is: drawn, and explained, only where there is one.
        self.held_elsewhere = any(step.get("elsewhere") for step in steps)
        self.height = self.legend_top + 86 + (26 if self.held_elsewhere else 0)
        self.rows = {fred: self.freds_top + 8 + FRED_ROW * row for row, fred in enumerate(freds)}
        # The band of every step, from its number down to the last lane.
        self.band_top = self.header - 22
        self.band_height = self.legend_top - self.header + 12

    def x_at(self, step, fraction=0.5):
        return self.left + COLUMN * (step + fraction)


def svg(record):
    grid = Grid(record)
    palette = colours(record)
    out = opening(record, grid) + step_columns(record["steps"], grid)
    out.append(section_title("Freds", grid.freds_top - 2))
    out.append(section_title("Holders", grid.lanes_top - 2))
    out += freds_drawn(record, grid, palette)
    for row, key in enumerate(grid.keys):
        out += lane(record, key, grid.lanes_top + 8 + ROW * row, grid.x_at, palette[key])
    out += findings_marks(record, grid.rows, grid.x_at)
    # Where a page marks the step it shows.
    for index in range(len(record["steps"])):
        out.append(
            f'<rect class="step" data-step="{index + 1}" x="{number(grid.x_at(index, 0))}" '
            f'y="{number(grid.band_top)}" width="{COLUMN}" '
            f'height="{number(grid.band_height)}" fill="none"/>'
        )
    out += legend(MARGIN, grid.legend_top, grid.held_elsewhere)
    out.append("</svg>")
    return "\n".join(out) + "\n"


def opening(record, grid):
    """The picture's element, its title and description, what its shapes are
    filled with, and its background."""
    width, height = number(grid.width), number(grid.height)
    return [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" '
        f'height="{height}" viewBox="0 0 {width} {height}" '
        'role="img" aria-labelledby="title desc">',
        '<title id="title">Who owns each Fred, step by step</title>',
        f'<desc id="desc">{escape(describe(record))}</desc>',
        '<defs><pattern id="dangling" width="6" height="6" patternUnits="userSpaceOnUse" '
        'patternTransform="rotate(45)"><rect width="6" height="6" fill="#FFFFFF"/>'
        f'<line x1="0" y1="0" x2="0" y2="6" stroke="{FAINT}" stroke-width="3"/></pattern>'
        f'<marker id="arrow" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" '
        f'markerHeight="7" orient="auto"><path d="M0 0L10 5L0 10z" fill="{INK}"/></marker>'
        + (ELSEWHERE_PATTERN if grid.held_elsewhere else "")
        + "</defs>",
        f'<rect x="0.5" y="0.5" width="{number(grid.width - 1)}" '
        f'height="{number(grid.height - 1)}" rx="8" fill="#FFFFFF" stroke="{FAINT}"/>',
        f'<text x="{MARGIN}" y="26" {FONT} font-size="16" font-weight="bold" fill="{INK}">'
        "Who owns each Fred, step by step</text>",
    ]


def step_columns(steps, grid):
    """Each step's band, every other one shaded, with its number and its statement."""
    out = []
    for index, step in enumerate(steps):
        x = grid.x_at(index, 0)
        if index % 2 == 0:
            out.append(
                f'<rect x="{number(x)}" y="{number(grid.band_top)}" width="{COLUMN}" '
                f'height="{number(grid.band_height)}" fill="{BAND}"/>'
            )
        out.append(
            f'<text x="{number(grid.x_at(index))}" y="{number(grid.header - 8)}" {FONT} '
            f'font-size="12" text-anchor="middle" fill="{INK}">{index + 1}</text>'
        )
        out.append(
            f'<text transform="translate({number(grid.x_at(index) + 3)} '
            f"{number(grid.header - 26)})"
            f' rotate({-LABEL_ANGLE})" {MONO} font-size="11" fill="{INK}">'
            f"{escape(statement(step))}</text>"
        )
    return out


def freds_drawn(record, grid, palette):
    """Each Fred's bar, then an arrow from each copy to the Fred it copies."""
    made, destroyed, twice = event_positions(record)
    out = []
    for fred, life in record["freds"].items():
        out += fred_row(
            record,
            fred,
            life,
            grid.rows[fred],
            grid.x_at,
            palette,
            made.get(fred),
            destroyed.get(fred),
            twice.get(fred),
        )
    rows = grid.rows
    for fred, life in record["freds"].items():
        source = life["copied_from"]
        if source in rows and fred in made:
            x = grid.x_at(*made[fred])
            out.append(copy_arrow(x, rows[source] + BAR / 2, rows[fred] + BAR / 2))
    return out


def section_title(text, y):
    return (
        f'<text x="{MARGIN}" y="{number(y)}" {FONT} font-size="12" font-weight="bold" '
        f'fill="{INK}">{text}</text>'
    )


def row_label(text, top):
    return (
        f'<text x="{MARGIN}" y="{number(top + 14)}" {MONO} font-size="12" '
        f'fill="{INK}">{escape(text)}</text>'
    )


def fred_row(record, fred, life, top, x_at, palette, made, destroyed, twice):
    out = [row_label(f"Fred {fred}", top)]
    start = x_at(*made) if made else x_at(life["made"], 0)
    end = x_at(*destroyed) if destroyed else x_at(len(record["steps"]) - 1, 1)
    for first, last, held in spans(record, fred, life):
        x1 = start if first == life["made"] else x_at(first, 0)
        x2 = min(x_at(last, 1), end)
        out += bar_span(x1, x2, top, held, palette)
    out.append(
        f'<circle cx="{number(start)}" cy="{number(top + BAR / 2)}" r="5" '
        f'fill="{INK}" stroke="#FFFFFF" stroke-width="1.5"/>'
    )
    if destroyed:
        out.append(cross(end, top + BAR / 2, INK))
    if twice:
        out.append(cross(x_at(*twice), top + BAR / 2, ALERT))
    return out


def bar_span(x1, x2, top, held, palette):
    """One span of a bar: its holder's colour and name, or two halves for two owners at
    once, or grey when nothing holds it."""
    if held and held[0] is ELSEWHERE:
        out = [
            f'<rect x="{number(x1)}" y="{number(top)}" width="{number(x2 - x1)}" '
            f'height="{BAR}" rx="4" fill="url(#elsewhere)" stroke="{FAINT}" stroke-width="1.5"/>'
        ]
        label = held[1] or "?"
        if (x2 - x1) >= len(label) * 7 + 4:
            out.append(
                f'<text x="{number((x1 + x2) / 2)}" y="{number(top + BAR / 2 + 4)}" {MONO} '
                f'font-size="11" text-anchor="middle" fill="{INK}">{escape(label)}</text>'
            )
        return out
    if not held:
        return [
            f'<rect x="{number(x1)}" y="{number(top)}" width="{number(x2 - x1)}" '
            f'height="{BAR}" rx="4" fill="#FFFFFF" stroke="{ALERT}" stroke-width="2" '
            'stroke-dasharray="4 3"/>'
        ]
    out, share = [], BAR / len(held)
    for index, key in enumerate(held):
        fill, ink = palette[key]
        y = top + share * index
        out.append(
            f'<rect x="{number(x1)}" y="{number(y)}" width="{number(x2 - x1)}" '
            f'height="{number(share)}" rx="3" fill="{fill}"/>'
        )
        if (x2 - x1) >= len(key) * 7 + 4:
            out.append(
                f'<text x="{number((x1 + x2) / 2)}" y="{number(y + share / 2 + 4)}" '
                f'{MONO} font-size="{11 if len(held) == 1 else 9}" font-weight="bold" '
                f'text-anchor="middle" fill="{ink}">{escape(key)}</text>'
            )
    return out


def cross(x, y, colour):
    return (
        f'<path d="M{number(x - 5)} {number(y - 5)}L{number(x + 5)} {number(y + 5)}'
        f'M{number(x + 5)} {number(y - 5)}L{number(x - 5)} {number(y + 5)}" '
        f'stroke="{colour}" stroke-width="2.5"/>'
    )


def copy_arrow(x, y1, y2):
    bend = x - 14
    return (
        f'<path d="M{number(x)} {number(y1)}C{number(bend)} {number(y1)} {number(bend)} '
        f'{number(y2)} {number(x - 6)} {number(y2)}" fill="none" stroke="{INK}" '
        'stroke-width="1.5" stroke-dasharray="3 2" marker-end="url(#arrow)"/>'
    )


def lane(record, key, top, x_at, colours_of):
    fill, ink = colours_of
    out = [row_label(key, top)]
    for index, step in enumerate(record["steps"]):
        holder = step["holders"].get(key)
        if holder is None:
            continue
        x = x_at(index, 0) + 2
        # A dangling pointer shows the Fred it still points at, over the hatching.
        text = state(holder, "mark")
        if holder["state"] == "holds":
            style = f'fill="{fill}"'
        elif holder["state"] == "dangling":
            style = f'fill="url(#dangling)" stroke="{ALERT}" stroke-width="1.5"'
        else:
            style = f'fill="#FFFFFF" stroke="{FAINT}" stroke-width="1.5"'
        out.append(
            f'<rect x="{number(x)}" y="{number(top)}" width="{COLUMN - 4}" '
            f'height="{BAR}" rx="4" {style}/>'
        )
        colour = ink if holder["state"] == "holds" else INK
        out.append(
            f'<text x="{number(x + COLUMN / 2 - 2)}" y="{number(top + 14)}" {MONO} '
            f'font-size="{11 if len(text) < 5 else 9}" text-anchor="middle" '
            f'fill="{colour}">{escape(text)}</text>'
        )
    return out


def findings_marks(record, rows, x_at):
    out = []
    for found in record["findings"]:
        fred = found["fred"]
        y = rows[fred] - 2 if fred in rows else rows[min(rows)] - 2 if rows else 0
        x = x_at(found["step"], 1) - 4
        out.append(
            f'<path d="M{number(x)} {number(y - 10)}L{number(x + 6)} {number(y)}'
            f'L{number(x - 6)} {number(y)}z" fill="{ALERT}"/>'
        )
        out.append(
            f'<text x="{number(x + 8)}" y="{number(y - 1)}" {FONT} font-size="10" '
            f'font-weight="bold" fill="{ALERT}">{escape(found["kind"])}</text>'
        )
    return out


def legend(left, top, held_elsewhere=False):
    items = [
        f'<circle cx="{left + 5}" cy="{top + 12}" r="5" fill="{INK}"/>',
        f'<text x="{left + 16}" y="{top + 16}" {FONT} font-size="12" fill="{INK}">made</text>',
        cross(left + 70, top + 12, INK),
        f'<text x="{left + 82}" y="{top + 16}" {FONT} font-size="12" fill="{INK}">'
        "destroyed</text>",
        copy_arrow(left + 190, top + 5, top + 19),
        f'<text x="{left + 196}" y="{top + 16}" {FONT} font-size="12" fill="{INK}">'
        "copied from the Fred above or below</text>",
        f'<rect x="{left + 430}" y="{top + 4}" width="40" height="16" rx="4" '
        f'fill="url(#dangling)" stroke="{ALERT}" stroke-width="1.5"/>',
        f'<text x="{left + 476}" y="{top + 16}" {FONT} font-size="12" fill="{INK}">'
        "dangling: at a destroyed Fred</text>",
        f'<rect x="{left}" y="{top + 30}" width="40" height="16" rx="4" fill="#FFFFFF" '
        f'stroke="{ALERT}" stroke-width="2" stroke-dasharray="4 3"/>',
        f'<text x="{left + 46}" y="{top + 42}" {FONT} font-size="12" fill="{INK}">'
        "alive, held by no one</text>",
        f'<path d="M{left + 200} {top + 32}L{left + 206} {top + 42}L{left + 194} {top + 42}z" '
        f'fill="{ALERT}"/>',
        f'<text x="{left + 212}" y="{top + 42}" {FONT} font-size="12" fill="{INK}">'
        "a finding, at the end of its step</text>",
        f'<text x="{left}" y="{top + 68}" {FONT} font-size="12" fill="{INK}">'
        "Steps are numbered as in the tables; what one step makes and destroys is "
        "spread across its band in order.</text>",
    ]
    if held_elsewhere:
        items += [
            f'<rect x="{left}" y="{top + 82}" width="40" height="16" rx="4" '
            f'fill="url(#elsewhere)" stroke="{FAINT}" stroke-width="1.5"/>',
            f'<text x="{left + 46}" y="{top + 94}" {FONT} font-size="12" fill="{INK}">'
            "alive and held, but by no holder: inside the variable named, or where the "
            "recorder does not look (?)</text>",
        ]
    return items


def describe(record):
    """The picture in words, for a reader who cannot see it."""
    steps = record["steps"]
    sentences = []
    for fred, life in record["freds"].items():
        made = life["made"]
        words = f"Fred {fred}"
        if life["copied_from"] is not None:
            words += f" is a copy of Fred {life['copied_from']},"
        words += f" made at step {made + 1} ({statement(steps[made])})"
        for first, _, held in spans(record, fred, life):
            if held and held[0] is ELSEWHERE:
                words += f", {elsewhere(held[1])} from step {first + 1}"
                continue
            who = " and ".join(held) if held else "no one"
            words += f", held by {who} from step {first + 1}"
        destroyed = life["destroyed"]
        words += (
            f", destroyed at step {destroyed + 1}" if destroyed is not None else ", never destroyed"
        )
        sentences.append(words + ".")
    for key in holder_keys(record):
        states, last = [], None
        for index, step in enumerate(steps):
            holder = step["holders"].get(key)
            if holder is not None:
                text = state(holder, "long")
            else:
                text = WORDS["gone"] if last is not None else None
            if text is not None and text != last:
                states.append(f"{text} from step {index + 1}")
                last = text
        sentences.append(f"{key}: " + ", ".join(states) + ".")
    for found in record["findings"]:
        sentences.append(
            f"At step {found['step'] + 1}, {found['kind']}: {finding(found, record['ended'])}."
        )
    return " ".join(sentences)
