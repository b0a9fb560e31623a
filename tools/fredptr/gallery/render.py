"""docs/mistakes.md, its pictures and its pages, from the gallery's saved outcomes:
pure, with no run of its own. outcomes maps a name to its outcome: each mistake's
(runs.outcome), "rule-of-zero" and "non-copyable" (beyond.py), and "cost"; a
name left out leaves its row and section out, so that one outcome can be checked
against its part of what is committed."""

import re

from ..recording import generated, page, picture, vocabulary
from ..variants import run
from .manifest import GALLERY, ROOT

DOCS = ROOT / "docs"
PAGE = DOCS / "mistakes.md"
REGENERATE = "cmake --build --preset debug --target mistakes"
# The demo's notes describe the correct FredPtr, not the patched one recorded.
CORRECT_OWNER_NOTE = "What the correct FredPtr does here:"
STATIC_TOOLS = ("g++", "clang++", "clang-tidy")

INTRO = [
    "# Broken on purpose: the mistakes of a hand-written owner",
    "",
    "Each section below is one small change to `src/FredPtr.cpp` or `src/FredPtr.h` "
    "that breaks one rule an owner like `FredPtr` must keep, and what then goes wrong, "
    "as the runs of the patched program show it: the compilers' warnings, "
    "clang-tidy, the transcript, valgrind's memcheck, AddressSanitizer, this "
    "project's own unit tests, and the recorder. Everything here but each rule's "
    "few sentences is written by `tools/mistakes.py` from those runs; "
    f"`{REGENERATE}` writes it anew, and the `mistakes.*` tests of the debug preset "
    "fail when it is no longer what the runs show, or a patch no longer applies.",
    "",
    "Identifiers that a destroyed Fred prints from freed memory are shown as "
    "`(read from freed memory)`, and addresses and paths are left out: they vary from "
    "build to build and run to run.",
    "",
]

TABLE_HEAD = [
    "## What catches each mistake",
    "",
    "Each cell is what that tool said of the patched build, from the runs below. A "
    "tool counts only where it is silent on the correct `FredPtr`: the compilers, "
    "clang-tidy and AddressSanitizer are run here on the correct sources too, and "
    "only what they say of the patched ones alone is shown; the correct owner "
    "passes every unit test, and its demo runs clean under memcheck and the "
    "recorder, as the project's own tests check. g++ and clang++ compile with the "
    "project's warning flags (`cmake/Warnings.cmake`), clang-tidy with its "
    "configuration (`.clang-tidy`). Read a row from left to right for which tool "
    "to reach for first.",
    "",
    "| Mistake | g++ | clang++ | clang-tidy | memcheck | AddressSanitizer | unit tests "
    "| recorder |",
    "|---|---|---|---|---|---|---|---|",
]


def files(gallery, outcomes):
    """Every file the outcomes write, and its text: docs/mistakes.md, and each
    recorded program's picture and page."""
    written = {PAGE: document(gallery, outcomes)}
    if "rule-of-zero" in outcomes:
        recorded = outcomes["rule-of-zero"]["record"]
        written[DOCS / "mistakes" / "rule-of-zero.svg"] = picture.svg(recorded)
        shown = DOCS / "mistakes" / "rule-of-zero.html"
        written[shown] = page.html(recorded, linked_at=shown)
    for name in mistakes_in(gallery, outcomes):
        ran = outcomes[name]
        written[DOCS / "mistakes" / f"{name}.svg"] = picture.svg(ran["record"])
        shown = DOCS / "mistakes" / f"{name}.html"
        written[shown] = page.comparison(
            ran["record"],
            ran["correct"],
            ("With the mistake", "With the correct FredPtr"),
            note_captions=(CORRECT_OWNER_NOTE, None),
            linked_at=shown,
        )
    return written


def mistakes_in(gallery, outcomes):
    return [entry.name for entry in gallery.mistakes if entry.name in outcomes]


def document(gallery, outcomes):
    # Each part: its row of the table and its section, from its entry and outcome.
    parts = [
        (mistake_row, mistake_section, gallery.mistake(name), outcomes[name])
        for name in mistakes_in(gallery, outcomes)
    ]
    for name, row_of, section_of in (
        ("rule-of-zero", zero_row, zero_section),
        ("non-copyable", non_copyable_row, non_copyable_section),
    ):
        if name in outcomes:
            parts.append((row_of, section_of, gallery.beyond[name], outcomes[name]))
    rows = [row_of(entry, ran) for row_of, _, entry, ran in parts]
    sections = [section_of(entry, ran) for _, section_of, entry, ran in parts]
    if "cost" in outcomes:
        sections.append(cost_section(gallery.costs, outcomes["cost"]))
    return (
        "\n".join(INTRO) + "\n" + "\n".join([*TABLE_HEAD, *rows, ""]) + "\n" + "\n".join(sections)
    )


def section(lines):
    """A section's text: its lines, and the blank line that ends it."""
    return "\n".join(lines) + "\n\n"


def linked(file):
    return f"[`examples/mistakes/{file}`](../examples/mistakes/{file})"


def try_line(name, does="builds, runs and records it", then=""):
    return (
        f"to try it by hand, `python3 tools/mistakes.py build/debug --try {name}` "
        f"{does} in the build folder alone{then}."
    )


def patch_text(name, suffix=".patch"):
    lines = (GALLERY / f"{name}{suffix}").read_text(encoding="utf-8").splitlines()
    return "\n".join(line for line in lines if not line.startswith(("index ", "diff --git")))


def mistake_section(entry, ran):
    name = entry.name
    return section(
        [
            f"## {entry.title}",
            "",
            f"{linked(f'{name}.patch')}; {try_line(name)} {entry.rule}",
            "",
            "```diff",
            patch_text(name),
            "```",
            "",
            *(own_program_lines(ran) if ran["program"] else transcript_lines(ran["transcript"])),
            *static_lines(ran["static"]),
            memcheck_line(ran["memcheck"]),
            "- **AddressSanitizer:** "
            + (f"`{ran['sanitizer']}`." if ran["sanitizer"] else "nothing."),
            unit_tests_line(ran["failed"], ran["unit_tests"]),
            *recording_lines(ran["record"]),
            f"  Step through it beside the correct program, lined up statement by "
            f"statement: [the page](mistakes/{name}.html); [the picture](mistakes/{name}.svg).",
        ]
    )


def own_program_lines(ran):
    program = ran["program"]
    return [
        "The demo's scenario never shows this, so it runs a program of its own, "
        f"[`{program}`](../{program}), which prints:",
        *printed_lines(ran["printed"]),
    ]


def printed_lines(printed):
    """What a program printed and how it ended."""
    return ["", "```", *printed["lines"], "```", "", ended_line("It", printed), ""]


def ended_line(subject, ran):
    """How a run ended, with the last line it wrote to standard error, if any."""
    said = f", after `{ran['stderr']}`." if ran["stderr"] else "."
    return f"{subject} {run.describe(run.ending_of(ran['ended']))}{said}"


def transcript_lines(ran):
    return [
        "It runs the demo's scenario. Its transcript, against "
        "`tests/golden/transcript.txt`, each line with the statement that printed "
        "it (as the recorder saw it), so that only what one statement printed in "
        "both runs lines up:",
        "",
        "```diff",
        *ran["diff"],
        "```",
        "",
        (
            ended_line("The demo", ran)
            if ran["diff"]
            else "The transcript is the golden one; " + ended_line("the demo", dict(ran, stderr=""))
        ),
        "",
    ]


def static_lines(said):
    return [
        f"- **{tool}:** "
        + ("; ".join(f"`{line}`" for line in said[tool]) + "." if said[tool] else "nothing.")
        for tool in STATIC_TOOLS
    ]


def memcheck_line(check):
    if check is None:
        return "- **memcheck:** nothing to report."
    return (
        f"- **memcheck:** `{check['report']}`"
        + (f", at `{check['where']}`" if check["where"] else "")
        + (f"; in all, `{check['lost']}`." if check["lost"] else ".")
    )


def unit_tests_line(failed, total):
    return f"- **FredPtr's unit tests:** {len(failed)} of {total} fail" + (
        ": " + ", ".join(f"`{test}`" for test in failed) + "."
        if failed
        else ". This is a gap in the suite."
    )


def recording_lines(recorded):
    found = [finding_text(finding, recorded) for finding in recorded["findings"]]
    lines = ["- **The recording:** " + ("; ".join(found) + "." if found else "no findings.")]
    ended = recorded["ended"]
    if ended["how"] == "signal":
        lines.append(f"  Under the recorder the program ended by {ended['signal']}.")
    elif ended["how"] != "exited" or ended["status"]:
        lines.append(f"  Under the recorder the program {vocabulary.ending(ended)}.")
    return lines


def finding_text(finding, recorded):
    step = recorded["steps"][finding["step"]]
    return (
        f"{finding['kind']} at step {finding['step'] + 1} (`{step['code']}`, "
        f"line {step['line']}): {vocabulary.finding(finding, recorded['ended']).rstrip('.')}"
    )


def row(title, cells):
    return f"| [{title}](#{anchor(title)}) | " + " | ".join(cells) + " |"


def anchor(title):
    """The anchor GitHub gives a heading."""
    return re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-")


def mistake_row(entry, ran):
    """The mistake's row of what catches it: each tool's word, short, or nothing."""
    kinds = list(dict.fromkeys(finding["kind"] for finding in ran["record"]["findings"]))
    return row(
        entry.title,
        [
            *(short(ran["static"][tool]) for tool in STATIC_TOOLS),
            memcheck_cell(ran["memcheck"]),
            ran["sanitizer"] or "nothing",
            f"{len(ran['failed'])} of {ran['unit_tests']} fail",
            ", ".join(kinds) or "nothing",
        ],
    )


def short(said):
    """The names of the checks a tool's lines end with ([name]), or the lines."""
    names = []
    for line in said:
        match = re.search(r"\[([^\]]+)\]$", line)
        name = f"`{match[1]}`" if match else f"`{line}`"
        if name not in names:
            names.append(name)
    return ", ".join(names) or "nothing"


def memcheck_cell(check):
    if check is None:
        return "nothing"
    if not check["lost"]:
        return check["report"]
    if "definitely lost" in check["report"]:
        return check["lost"]
    return f"{check['report']}; {check['lost']}"


def zero_row(entry, zero):
    said = [", ".join(zero["static"][tool]) or "nothing" for tool in STATIC_TOOLS]
    memcheck = "nothing" if zero["memcheck"] is None else zero["memcheck"]["report"]
    found = ", ".join(finding["kind"] for finding in zero["record"]["findings"]) or "nothing"
    return row(
        entry.title,
        [*said, memcheck, "not run", "unchanged: FredPtr is the correct one", found],
    )


def errors_in(file, found):
    """How many of a file's errors are in the file itself and how many in each
    header it includes, where a template the file instantiates fails."""
    by_file = {}
    for error in found:
        place = error.split(":", 1)[0]
        by_file[place] = by_file.get(place, 0) + 1
    own = by_file.pop(file, 0)
    elsewhere = [f"{count} in `{header}`" for header, count in by_file.items()]
    return f"{own} errors in `{file}`" + (
        " and " + ", ".join(elsewhere) + ", which it includes" if elsewhere else ""
    )


def non_copyable_row(entry, errors):
    cells = [
        ", ".join(errors_in(file, found) for file, found in errors[compiler].items())
        for compiler in ("g++", "clang++")
    ]
    not_built = "not built"
    return row(entry.title, [*cells, not_built, not_built, not_built, "do not compile", not_built])


def zero_section(entry, zero):
    recorded = zero["record"]
    destroyed = [life["destroyed"] is not None for life in recorded["freds"].values()]
    findings = recorded["findings"]
    return section(
        [
            f"## {entry.title}",
            "",
            f"{linked('rule-of-zero.cpp')}, on the correct `FredPtr`; "
            f"{try_line('rule-of-zero')} {entry.rule}",
            "",
            "It prints:",
            *printed_lines(zero["printed"]),
            *static_lines(zero["static"]),
            memcheck_line(zero["memcheck"]),
            "- **The recording:** "
            + (f"{len(findings)} findings" if findings else "no findings")
            + f"; {sum(destroyed)} of {len(destroyed)} Freds destroyed, each once.",
            "  Step through it: [the page](mistakes/rule-of-zero.html); "
            "[the picture](mistakes/rule-of-zero.svg).",
        ]
    )


def non_copyable_section(entry, errors):
    lines = [
        f"## {entry.title}",
        "",
        f"{linked('non-copyable.diff')}; "
        f"{try_line('non-copyable', 'applies it', ' and prints what the compilers say')} "
        f"{entry.rule}",
        "",
        "```diff",
        patch_text("non-copyable", ".diff"),
        "```",
        "",
    ]
    for compiler, by_file in errors.items():
        said = [
            f"{errors_in(file, found)}, the first `{found[0]}`" if found else f"`{file}`: none"
            for file, found in by_file.items()
        ]
        lines.append(
            f"- **{compiler}**, with the project's warning flags: " + "; ".join(said) + "."
        )
    return section(lines)


def cost_section(costs, found):
    """The cost of each way of assigning, in the manifest's order. found: each
    cost's name -> what cost.assignment_cost read from its recording."""
    lines = [
        "## The cost of each choice",
        "",
        "Each way of assigning at the demo's `p = r;`, when `p` already holds a Fred: its "
        "exception guarantee, by design, and, from its recording, the statements that do "
        "the work, what they print, and how many Freds are alive before them and at most "
        "while they run. Destroying first never holds more than before; copying first "
        "holds one Fred more until the old one goes, which is what buys the strong "
        "guarantee.",
        "",
        "| Choice | Exception guarantee | Statements | Printed | Freds alive: before, at most |",
        "|---|---|---|---|---|",
    ]
    for entry in costs:
        cost = found[entry.name]
        statements = "<br>".join(f"`{code}`" for code in cost["codes"])
        printed = "<br>".join(f"`{line}`" for line in cost["printed"])
        lines.append(
            f"| {entry.title} | {entry.guarantee} | {statements} | {printed} "
            f"| {cost['before']}, {cost['peak']} |"
        )
    return section(lines)


def parts(gallery, text, name):
    """What of docs/mistakes.md's text the outcome name writes: its row of the
    table, if it has one, and its section; "" for each that is not there."""
    title = gallery.title(name)
    row_start = f"| [{title}](#{anchor(title)}) |"
    rows = [line for line in text.splitlines() if line.startswith(row_start)]
    heading = f"## {title}\n"
    if heading not in text:
        return "\n".join(rows)
    start = text.index(heading)
    end = text.find("\n## ", start + 1)
    return "\n".join([*rows, text[start : end if end >= 0 else len(text)]])


def differences(gallery, written, only=None):
    """How the files, or of docs/mistakes.md only the outcome only's parts, differ
    from what is committed: [unified diff], empty if they do not."""
    differing = []
    for path, text in written.items():
        old = generated.committed(path)
        if only is not None and path == PAGE:
            old, text = parts(gallery, old, only), parts(gallery, text, only)
        differing.append(generated.difference(path.relative_to(ROOT), old, text))
    return [difference for difference in differing if difference]
