"""The record as one page to step through, and two records side by side. The
page's script and style are files of their own in page/, beside this module. A
page the recorder writes for a learner carries them, with the record and the
picture, so that it is one file that works opened from disk, offline and
wherever it is moved; the project's own pages link to them instead, by a path
relative to the page, so that a change to them is a change to one file."""

import json
import os
from html import escape
from pathlib import Path
from urllib.parse import quote

from . import compare, picture, vocabulary

CODE = Path(__file__).resolve().parent / "page"


class Code:
    """How a page gets its script and style: put into it, or, for a page written
    at linked_at inside the project, linked to the one copy of them."""

    def __init__(self, linked_at=None):
        self.folder = None
        if linked_at is not None:
            relative = os.path.relpath(CODE, Path(linked_at).resolve().parent)
            self.folder = quote(Path(relative).as_posix())

    def style(self, name):
        if self.folder is None:
            return f"<style>\n{(CODE / name).read_text(encoding='utf-8')}</style>"
        return f'<link rel="stylesheet" href="{self.folder}/{name}">'

    def script(self, name):
        if self.folder is None:
            return f"<script>\n{(CODE / name).read_text(encoding='utf-8')}</script>"
        return f'<script src="{self.folder}/{name}"></script>'


def script_data(value):
    # Data for the script, with no "<" at all: "</script>" would end its element
    # early, and "<!--<script>" would make the parser read on past its end.
    return json.dumps(value, ensure_ascii=False).replace("<", "\\u003c")


def document(title, style, body):
    return f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
{style}
</head>
<body>
{body}</body>
</html>
"""


def html(record, note_caption=None, linked_at=None):
    """The page. note_caption, where the notes beside the statements describe
    another program than the one recorded (a mistake's recording of the demo, whose
    notes describe the correct owner), goes before each note. linked_at: where a
    page of the project's own is written, which then links to the page's code
    rather than carry it."""
    code = Code(linked_at)
    name = escape(os.path.basename(record["source"]["path"]))
    words = dict(vocabulary.WORDS, note_caption=note_caption)
    body = (
        controls(name, len(record["steps"]))
        + PREDICT
        + panels(record)
        + f'<script type="application/json" id="record">{script_data(record)}</script>\n'
        + f'<script type="application/json" id="words">{script_data(words)}</script>\n'
        + code.script("page.js")
        + "\n"
    )
    title = f"Who owns each Fred: {name}, step by step"
    return document(title, code.style("page.css"), body)


def controls(name, count):
    return f"""<header>
<h1>Who owns each Fred: <code>{name}</code>, step by step</h1>
<nav class="controls" aria-label="Steps">
<button type="button" id="back">Back</button>
<input type="range" id="slider" min="1" max="{count}" value="1" aria-label="Step">
<button type="button" id="forward">Forward</button>
<output id="position" aria-live="polite">Step 1 of {count}</output>
<button type="button" id="predict-toggle" aria-pressed="false">Predict each step</button>
</nav>
<ul id="warnings" class="warnings" hidden></ul>
</header>
"""


PREDICT = """<section id="predict" class="predict" aria-labelledby="predict-title" hidden>
<h2 id="predict-title">What will the next step do?</h2>
<p id="predict-question"></p>
<ol id="predict-choices" class="choices"></ol>
<p id="predict-feedback" aria-live="polite"></p>
<button type="button" id="predict-next" hidden>Next question</button>
<p id="predict-score" aria-live="polite"></p>
</section>
"""


def panels(record):
    """The source, the step, its holders and Freds, what was printed and the picture;
    the script fills them in for each step."""
    source = "\n".join(
        f'<li data-line="{number}"><code>{escape(text) or " "}</code></li>'
        for number, text in enumerate(record["source"]["text"].splitlines(), 1)
    )
    return f"""<main class="layout">
<section class="panel" aria-labelledby="source-title">
<h2 id="source-title">Source</h2>
<ol id="source" class="source">
{source}
</ol>
</section>
<section class="panel" aria-labelledby="step-title">
<h2 id="step-title">This step</h2>
<p class="statement"><code id="statement"></code></p>
<p class="where" id="where"></p>
<p id="note"></p>
<p id="ending" class="ending"></p>
<h3>Findings</h3>
<p id="no-findings" class="none">None at this step.</p>
<ul id="findings"></ul>
</section>
<section class="panel wide" aria-labelledby="heap-title">
<h2 id="heap-title">Holders and the Freds alive</h2>
<div class="heap">
<div id="holders"></div>
<ul id="freds" aria-label="Freds alive"></ul>
<svg id="arrows" aria-hidden="true"><defs><marker id="page-arrow" viewBox="0 0 10 10" refX="9"
 refY="5" markerWidth="7" markerHeight="7" orient="auto"><path d="M0 0L10 5L0 10z"/></marker>
</defs></svg>
</div>
</section>
<section class="panel" aria-labelledby="printed-title">
<h2 id="printed-title">Printed so far</h2>
<p id="printed-now" class="where"></p>
<pre id="printed" class="printed"></pre>
</section>
<section class="panel wide" aria-labelledby="picture-title">
<h2 id="picture-title">Lifetimes</h2>
<div id="picture">
{picture.svg(record)}</div>
</section>
</main>
"""


def comparison(left, right, titles, note_captions=(None, None), pairs=None, linked_at=None):
    """Two runs side by side, each as its own page, stepped together row by row as
    compare.align lines them up (pairs, if the caller has them already), opening at
    the first row where they differ. titles: what each run is, for the reader;
    linked_at as for html, for both runs' pages too (a page in an iframe's srcdoc
    resolves its links from its parent's address)."""
    code = Code(linked_at)
    pairs = compare.align(left, right) if pairs is None else pairs
    rows = [{"steps": list(pair), "differs": compare.differs(left, right, pair)} for pair in pairs]
    # Two runs that show the same open at their first row.
    first = (compare.first_difference(left, right, pairs) or 0) + 1
    count = len(rows)
    sides = "".join(
        side(place, title, html(record, note_caption=caption, linked_at=linked_at))
        for place, title, record, caption in zip(
            ("left", "right"), titles, (left, right), note_captions
        )
    )
    body = f"""<header>
<h1>Side by side: <code>{escape(os.path.basename(left["source"]["path"]))}</code></h1>
<nav class="controls" aria-label="Rows">
<button type="button" id="back">Back</button>
<input type="range" id="slider" min="1" max="{count}" value="{first}" data-first="{first}"
 aria-label="Row">
<button type="button" id="forward">Forward</button>
<output id="position" aria-live="polite">Row {first} of {count}</output>
</nav>
<p id="verdict" class="verdict" aria-live="polite"></p>
</header>
<script type="application/json" id="rows">{script_data(rows)}</script>
{code.script("compare.js")}
<main class="sides">
{sides}</main>
"""
    title = f"Side by side: {escape(titles[0])} and {escape(titles[1])}"
    return document(title, code.style("compare.css"), body)


def side(place, title, inner):
    frame = escape(inner, quote=True)
    return f"""<section aria-labelledby="{place}-title">
<h2 id="{place}-title">{escape(title)}</h2>
<p id="{place}-step" class="step-of"></p>
<iframe id="{place}" title="{escape(title, quote=True)}" srcdoc="{frame}"></iframe>
</section>
"""
