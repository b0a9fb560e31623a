"""The record as one page to step through: self-contained, so that it works opened
from disk and offline. The page's script and style are files of their own beside
this one, put into the page as it is written, with the record and the picture."""

import json
import os
from html import escape
from pathlib import Path

from . import compare, picture, vocabulary

HERE = Path(__file__).resolve().parent / "page"


def html(record, note_caption=None):
    """The page. note_caption, where the notes beside the statements describe
    another program than the one recorded (a mistake's recording of the demo, whose
    notes describe the correct owner), goes before each note."""
    name = os.path.basename(record["source"]["path"])
    lines = record["source"]["text"].splitlines()
    source = "\n".join(
        f'<li data-line="{number}"><code>{escape(text) or " "}</code></li>'
        for number, text in enumerate(lines, 1)
    )
    data = script_data(record)
    words = script_data(dict(vocabulary.WORDS, note_caption=note_caption))
    count = len(record["steps"])
    return f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Who owns each Fred: {escape(name)}, step by step</title>
<style>
{(HERE / "page.css").read_text(encoding="utf-8")}</style>
</head>
<body>
<header>
<h1>Who owns each Fred: <code>{escape(name)}</code>, step by step</h1>
<nav class="controls" aria-label="Steps">
<button type="button" id="back">Back</button>
<input type="range" id="slider" min="1" max="{count}" value="1" aria-label="Step">
<button type="button" id="forward">Forward</button>
<output id="position" aria-live="polite">Step 1 of {count}</output>
<button type="button" id="predict-toggle" aria-pressed="false">Predict each step</button>
</nav>
<ul id="warnings" class="warnings" hidden></ul>
</header>
<section id="predict" class="predict" aria-labelledby="predict-title" hidden>
<h2 id="predict-title">What will the next step do?</h2>
<p id="predict-question"></p>
<ol id="predict-choices" class="choices"></ol>
<p id="predict-feedback" aria-live="polite"></p>
<button type="button" id="predict-next" hidden>Next question</button>
<p id="predict-score" aria-live="polite"></p>
</section>
<main class="layout">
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
<script type="application/json" id="record">{data}</script>
<script type="application/json" id="words">{words}</script>
<script>
{(HERE / "page.js").read_text(encoding="utf-8")}</script>
</body>
</html>
"""


def script_data(value):
    # Data for the script, with no "<" at all: "</script>" would end its element
    # early, and "<!--<script>" would make the parser read on past its end.
    return json.dumps(value, ensure_ascii=False).replace("<", "\\u003c")


def comparison(left, right, titles, note_captions=(None, None), pairs=None):
    """Two runs side by side, each as its own page, stepped together row by row as
    compare.align lines them up (pairs, if the caller has them already), opening at
    the first row where they differ. titles: what each run is, for the reader."""
    pairs = compare.align(left, right) if pairs is None else pairs
    rows = [{"steps": list(pair), "differs": compare.differs(left, right, pair)} for pair in pairs]
    first = compare.first_difference(left, right, pairs) + 1
    inner = [
        escape(html(record, note_caption=caption), quote=True)
        for record, caption in zip((left, right), note_captions)
    ]
    name = escape(os.path.basename(left["source"]["path"]))
    count = len(rows)
    return f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Side by side: {escape(titles[0])} and {escape(titles[1])}</title>
<style>
{(HERE / "compare.css").read_text(encoding="utf-8")}</style>
</head>
<body>
<header>
<h1>Side by side: <code>{name}</code></h1>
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
<script>
{(HERE / "compare.js").read_text(encoding="utf-8")}</script>
<main class="sides">
<section aria-labelledby="left-title">
<h2 id="left-title">{escape(titles[0])}</h2>
<p id="left-step" class="step-of"></p>
<iframe id="left" title="{escape(titles[0], quote=True)}" srcdoc="{inner[0]}"></iframe>
</section>
<section aria-labelledby="right-title">
<h2 id="right-title">{escape(titles[1])}</h2>
<p id="right-step" class="step-of"></p>
<iframe id="right" title="{escape(titles[1], quote=True)}" srcdoc="{inner[1]}"></iframe>
</section>
</main>
</body>
</html>
"""
