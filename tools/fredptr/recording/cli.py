#!/usr/bin/env python3
"""Records who owns each Fred in a program built from this project's library, from the
real program under gdb, and shows it: the step table on the terminal, and on request
the record as JSON, the lifetime picture, a page to step through and the README's
listing and table. Nothing of them is drawn by hand.

Usage:
    ownership.py PROGRAM [options] [-- ARGUMENT...]

PROGRAM must be built without optimisation and with debug information, as the debug
preset builds it (g++). Every statement of main, and of the functions defined in
main's source file, is one step; the library and the standard library are run
through, not stepped into. Standard input comes from --stdin FILE (by default it is
empty, so the demo's pause ends at once); arguments after -- go to the program.

Exit status: 0 when the program was recorded, however it ended (an abort is what
was recorded); 1 when it could not be recorded or its files could not be written,
with the reason in one line on standard error; 2 for a usage error. Every file
asked for is checked before recording, and each is written whole or not at all.
"""

import argparse
import json
import signal
import sys
from pathlib import Path

from . import generated, launch, markdown, page, picture, record, terminal, vocabulary

ROOT = Path(__file__).resolve().parents[3]
REGENERATE = "cmake --build --preset debug --target ownership"


def parse(argv):
    parser = argparse.ArgumentParser(
        prog="ownership.py",
        description=__doc__.split("\n\n", 1)[0],
        # The record's format is record.py's to say; docs/recording.md says it too.
        epilog="\n\n".join(__doc__.split("\n\n")[2:])
        + "\n\n"
        + record.__doc__[record.__doc__.index("The record, as") :],
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument("program")
    parser.add_argument("--stdin", metavar="FILE", help="the program's standard input")
    parser.add_argument(
        "--max-steps",
        type=int,
        default=2000,
        metavar="N",
        help="stop the program after N steps (default 2000)",
    )
    parser.add_argument(
        "--time-limit",
        type=float,
        default=30,
        metavar="SECONDS",
        help="stop the program after SECONDS of wall-clock time, keeping what was "
        "recorded (default 30)",
    )
    add_outputs(parser)
    parser.add_argument("--quiet", action="store_true", help="print no table")
    parser.add_argument("--gdb", default="gdb", help="the gdb to run (default: gdb)")
    # Everything after -- is the program's, options included.
    split = argv.index("--") if "--" in argv else len(argv)
    args = parser.parse_args(argv[:split])
    args.arguments = argv[split + 1 :]
    return args


def add_outputs(parser):
    """The options that say what is written, or checked."""
    parser.add_argument("--json", metavar="FILE", help="write the record")
    parser.add_argument("--svg", metavar="FILE", help="write the lifetime picture")
    parser.add_argument("--html", metavar="FILE", help="write the page to step through")
    parser.add_argument(
        "--compare",
        metavar="OTHER.json",
        help="make the page --html writes show this run beside another's record, "
        "as --json wrote it, lined up step by step",
    )
    parser.add_argument(
        "--link-page-code",
        action="store_true",
        help="make the page --html writes load the page's script and style from this "
        "checkout, by a path relative to the page, instead of carrying them: for the "
        "project's own pages",
    )
    parser.add_argument(
        "--markdown",
        metavar="FILE",
        action="append",
        default=[],
        help="rewrite the views this Markdown file has markers for; may be given more than once",
    )
    parser.add_argument(
        "--markdown-table",
        nargs=2,
        metavar=("FILE", "NAME"),
        help="put the terminal table into this Markdown file, between the markers named NAME",
    )
    parser.add_argument(
        "--check",
        action="store_true",
        help="write nothing: fail if --svg, --html or --markdown files differ "
        "from what this run records",
    )


def outputs(args, recorded, other=None):
    """Each file asked for, and the text it should hold; other: the record the page
    shows this run beside, if any."""
    files = {}
    if args.json:
        files[Path(args.json)] = json.dumps(recorded, indent=1) + "\n"
    if args.svg:
        files[Path(args.svg)] = picture.svg(recorded)
    if args.html:
        linked_at = args.html if args.link_page_code else None
        files[Path(args.html)] = (
            page.html(recorded, linked_at=linked_at)
            if other is None
            else page.comparison(
                recorded, other, (recorded["program"], other["program"]), linked_at=linked_at
            )
        )
    for name in args.markdown:
        path = Path(name)
        files[path] = markdown.rewrite(path.read_text(encoding="utf-8"), recorded)
    if args.markdown_table:
        path, name = Path(args.markdown_table[0]), args.markdown_table[1]
        files[path] = markdown.rewrite_terminal(
            path.read_text(encoding="utf-8"), name, terminal.table(recorded)
        )
    return files


def check(files):
    differing = [
        generated.difference(path, generated.committed(path), text) for path, text in files.items()
    ]
    sys.stdout.writelines(differing)
    if any(differing):
        print(
            f"\nThe recorded ownership differs from the committed files. Regenerate them "
            f"with:\n    {REGENERATE}"
        )
        return 1
    print("the committed files match the recording: " + ", ".join(map(str, files)))
    return 0


def unwritable_outputs(args):
    """Why a file asked for cannot be written, or read where it is rewritten."""
    for name in filter(None, [args.json, args.svg, args.html]):
        reason = generated.unwritable(name)
        if reason:
            return reason
    rewritten = list(args.markdown) + ([args.markdown_table[0]] if args.markdown_table else [])
    for name in rewritten:
        path = Path(name)
        if not path.is_file():
            return f"{path} is no Markdown file to rewrite"
        reason = None if args.check else generated.unwritable(path)
        if reason:
            return reason
    return None


def main(argv=None):
    args = parse(sys.argv[1:] if argv is None else argv)
    if args.max_steps < 1:
        print("ownership.py: --max-steps must be at least 1", file=sys.stderr)
        return 2
    if args.time_limit <= 0:
        print("ownership.py: --time-limit must be more than 0", file=sys.stderr)
        return 2
    if args.link_page_code and not args.html:
        print("ownership.py: --link-page-code is for a page: give --html too", file=sys.stderr)
        return 2
    reason = unwritable_outputs(args)
    if reason:
        print(f"ownership.py: {reason}", file=sys.stderr)
        return 1
    other = None
    if args.compare:
        if not args.html:
            print("ownership.py: --compare makes a page: give --html too", file=sys.stderr)
            return 2
        try:
            other = record.from_json(json.loads(Path(args.compare).read_text(encoding="utf-8")))
            other["steps"], other["source"]["text"]  # a record, as --json writes one
        except (OSError, ValueError, KeyError, TypeError, AttributeError) as error:
            print(
                f"ownership.py: {args.compare} is no record to compare with: {error}",
                file=sys.stderr,
            )
            return 1
    try:
        raw = launch.record_raw(
            args.program, args.arguments, args.stdin, args.max_steps, args.gdb, args.time_limit
        )
    except launch.CannotRecord as reason:
        print(f"ownership.py: {reason}", file=sys.stderr)
        return 1
    recorded = record.build(raw)
    for kind in recorded["warnings"]:  # said even when no table is printed
        print(f"ownership.py: warning: {vocabulary.WORDS['warnings'][kind]}", file=sys.stderr)
    if not args.quiet:
        sys.stdout.write(terminal.table(recorded))
    try:
        files = outputs(args, recorded, other)
        if args.check:
            return check(files)
        generated.write(files)
    except OSError as error:
        print(f"ownership.py: {error.filename or 'a file'}: {error.strerror}", file=sys.stderr)
        return 1
    if recorded["ended"]["how"] == "recorder failure":
        print(f"ownership.py: {vocabulary.ending(recorded['ended'])}", file=sys.stderr)
        return 1
    return 0


def stopped(number, _frame):
    """A SIGTERM or SIGHUP ends the recorder as Ctrl-C does: gdb, the program and
    the recorder's folder go with it."""
    raise KeyboardInterrupt(signal.Signals(number).name)


def command():
    """ownership.py's exit status, for its script."""
    for stopping in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(stopping, stopped)
    try:
        return main()
    except KeyboardInterrupt as interrupt:
        print(
            f"ownership.py: stopped by {str(interrupt) or 'SIGINT'}, recording nothing",
            file=sys.stderr,
        )
        return 130
