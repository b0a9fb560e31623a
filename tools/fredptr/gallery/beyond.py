"""The runs of the sections after the mistakes, each an outcome saved in its
folder of BUILD/examples/mistakes/ as the mistakes' are: the rule of zero's
program on the correct owner, the compilers' errors on a non-copyable owner, and
what each way of assigning costs."""

from ..variants.build import patched_sources
from . import runs, static
from .cost import assignment_cost
from .manifest import COSTS, GALLERY, ROOT


def rule_of_zero(build_root, gdb):
    """The rule of zero's program on the correct owner, as the tools see it."""
    folder = build_root / "rule-of-zero"
    program = folder / "program"
    return runs.save(
        folder,
        {
            "name": "rule-of-zero",
            "printed": runs.printed(program, folder),
            "memcheck": runs.memcheck(program, build_root),
            "static": static.said_of([GALLERY / "rule-of-zero.cpp"], ROOT / "src", build_root),
            "record": runs.record(program, folder, gdb),
        },
    )


def non_copyable(build_root):
    """The compilers' errors on the demo and on FredPtr's unit tests with the owner
    made non-copyable: {compiler: {file: [errors]}}."""
    folder = build_root / "non-copyable"
    files = ["FredPtr.cpp", "FredPtr.h", "main.cpp"]
    source = patched_sources(GALLERY / "non-copyable.diff", folder / "src", files)
    found = static.tools(build_root)
    programs = [source / "main.cpp", *found.owner_tests]
    includes = [source, *found.test_includes]
    return runs.save(
        folder,
        {
            compiler: {
                path.name: static.said(
                    static.compiled(compiler, [path], includes, build_root), ("error",)
                )
                for path in programs
            }
            for compiler in static.COMPILERS
        },
    )


def costs(build_root, gdb, copy_then_destroy):
    """What each way of assigning costs: the demo on the correct owner and copying
    first, from the copy-then-destroy mistake's records, copy and swap's demo, and
    the standard owners' program."""
    build = build_root.parents[1]
    recorded = {
        "destroy-first": copy_then_destroy["correct"],
        "copy-then-destroy": copy_then_destroy["record"],
        "copy-and-swap": runs.record(build_root / "copy-and-swap" / "demo", build_root, gdb),
        "standard-owners": runs.record(build / "examples" / "fredptr-standard-owners", build, gdb),
    }
    return runs.save(build_root / "cost", {name: assignment_cost(recorded[name]) for name in COSTS})
