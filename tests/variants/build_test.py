"""Building variants: what compilers say, as data; the folder of objects named by
their contents, on a stand-in compiler that notes each time it is run; and a
few real builds with the toolchain CMake wrote for this build."""

import dataclasses
import os
import shutil
import stat
import tempfile
import textwrap
import time
import unittest
from pathlib import Path

from fredptr.variants import build, run, toolchain

GCC_SAID = """\
In file included from /work/learn/FredPtr.cpp:1:
/work/learn/FredPtr.h: In member function 'FredPtr& FredPtr::operator=(const FredPtr&)':
/work/learn/FredPtr.cpp:40:12: error: 'other' was not declared in this scope
   40 |     return other;
      |            ^~~~~
/work/learn/FredPtr.cpp:31:5: note: declared here
/work/learn/FredPtr.cpp:44:9: warning: unused variable 'copy' [-Wunused-variable]
/work/learn/FredPtr.cpp:40:12: error: 'other' was not declared in this scope
g++: fatal error: no input files
"""
CLANG_SAID = """\
program.cpp:7:5: warning: unused variable 'y' [-Wunused-variable]
    int y;
        ^
1 warning generated.
"""
CLANG_DRIVER_SAID = """\
error: invalid value 'c++23' in '-std=c++23'
note: use 'c++2b' for 'Working draft for ISO C++ 2023 DIS' standard
"""
TIDY_SAID = """\
/src/FredPtr.cpp:12:3: error: use nullptr [modernize-use-nullptr,-warnings-as-errors]
"""


class DiagnosticsTest(unittest.TestCase):
    def test_what_a_compiler_or_clang_tidy_said_as_data(self):
        cases = [
            (
                GCC_SAID,
                [
                    ("error", "FredPtr.cpp:40", "'other' was not declared in this scope", 1),
                    ("warning", "FredPtr.cpp:44", "unused variable 'copy' [-Wunused-variable]", 0),
                    ("error", "", "no input files", 0),
                ],
            ),
            (
                CLANG_SAID,
                [("warning", "program.cpp:7", "unused variable 'y' [-Wunused-variable]", 0)],
            ),
            (TIDY_SAID, [("error", "FredPtr.cpp:12", "use nullptr [modernize-use-nullptr]", 0)]),
            ("1 warning generated.\n", []),
            (CLANG_DRIVER_SAID, [("error", "", "invalid value 'c++23' in '-std=c++23'", 1)]),
        ]
        for said, expected in cases:
            with self.subTest(said.splitlines()[0]):
                found = build.parse_diagnostics(said)
                self.assertEqual(
                    [(each.kind, each.place, each.message, len(each.notes)) for each in found],
                    expected,
                )
        first = build.parse_diagnostics(GCC_SAID)[0]
        self.assertEqual(
            (first.file, first.line, first.column), ("/work/learn/FredPtr.cpp", 40, 12)
        )
        self.assertEqual(first.notes[0].place, "FredPtr.cpp:31")


# A stand-in for g++, in sh to start quickly: it notes each command in
# $FAKE_COMPILER_LOG and writes its inputs into its output; it knows C++23 by its
# draft's name alone where $FAKE_KNOWS_DRAFTS_ONLY is set; it errs on a source
# that says #error, warns where one says WARN, saves a source anew where it says
# SAVED_MEANWHILE, and fails to link what needs MISSING.
FAKE_COMPILER = textwrap.dedent(
    """\
    #!/bin/sh
    if [ "$*" = --version ]; then echo fake 1.0; exit 0; fi
    case " $* " in *" -std=c++23 "*) if [ "$FAKE_KNOWS_DRAFTS_ONLY" ]; then exit 1; fi;; esac
    echo "$*" >> "$FAKE_COMPILER_LOG"
    for argument; do
        if [ "$previous" = -o ]; then output=$argument; fi
        previous=$argument
    done
    if [ -z "$output" ]; then exit 0; fi
    : > "$output"
    for argument; do
        case $argument in *.cpp|*.h|*.o|*.a) ;; *) continue;; esac
        if grep -q '#error' "$argument"; then
            echo "$argument:2:1: error: the source asks for it" >&2; exit 1
        fi
        if grep -q WARN "$argument"; then echo "$argument:1:5: warning: it warns [-Wfake]" >&2; fi
        if grep -q SAVED_MEANWHILE "$argument"; then sed -i s/SAVED_MEANWHILE/saved/ "$argument"; fi
        case $argument in *.o) if grep -q MISSING "$argument"; then
            echo "ld: main.o: undefined reference to \\`missing()'" >&2; exit 1
        fi;; esac
        cat "$argument" >> "$output"
    done
    """
)


class FakeBuild(unittest.TestCase):
    """A project of its own: lib/ (Fred.cpp, FredPtr.cpp and their headers), tests/
    (a helper and FredPtr's unit tests), built by the stand-in compiler."""

    def setUp(self):
        self.root = Path(self.enterContext(tempfile.TemporaryDirectory()))
        compiler = self.root / "g++"
        compiler.write_text(FAKE_COMPILER, encoding="utf-8")
        compiler.chmod(compiler.stat().st_mode | stat.S_IXUSR)
        self.log = self.root / "log"
        self.log.touch()
        os.environ["FAKE_COMPILER_LOG"] = str(self.log)
        self.addCleanup(os.environ.pop, "FAKE_COMPILER_LOG")
        lib, tests = (
            self.write("lib", "Fred.cpp", "Fred.h", "FredPtr.cpp", "FredPtr.h"),
            self.root / "tests",
        )
        self.write("tests", "Helper.cpp", "FredPtrTest.cpp", "TraceCapture.h")
        self.write("elsewhere", "Unrelated.h")
        self.toolchain = toolchain.Toolchain(
            folder=self.root,
            compilers={"g++": toolchain.Compiler("g++", str(compiler), ("-Wfake",))},
            standard=17,
            options=("-UNDEBUG",),
            definitions=("TRACED=1",),
            library_includes=(lib,),
            library_sources=(lib / "Fred.cpp", lib / "FredPtr.cpp"),
            demo_sources=(),
            test_helpers=(tests / "Helper.cpp",),
            owner_tests=(tests / "FredPtrTest.cpp",),
            test_includes=(lib,),
            googletest_includes=(),
            googletest_libraries=(self.root / "libgtest_main.a", self.root / "libgtest.a"),
            memcheck=(),
        )
        for library in self.toolchain.googletest_libraries:
            library.write_text("gtest", encoding="utf-8")
        self.objects = self.root / "objects"
        self.builder = build.Builder(self.toolchain, self.objects)

    def write(self, folder, *names):
        path = self.root / folder
        path.mkdir(exist_ok=True)
        for name in names:
            (path / name).write_text(f"// {folder}/{name}\n", encoding="utf-8")
        return path

    def commands(self):
        return self.log.read_text(encoding="utf-8").splitlines()

    def compiles_of(self, name):
        return [line for line in self.commands() if f"{name} -o" in line]


class CompileTest(FakeBuild):
    def test_an_object_is_compiled_once_for_each_contents(self):
        owner = self.root / "lib" / "FredPtr.cpp"
        first = self.builder.compile(owner)
        self.assertEqual(self.builder.compile(owner), first)
        owner.write_text("// edited\n", encoding="utf-8")
        edited = self.builder.compile(owner)
        self.assertNotEqual(edited.object, first.object)
        owner.write_text("// lib/FredPtr.cpp\n", encoding="utf-8")
        self.assertEqual(self.builder.compile(owner).object, first.object)
        self.assertEqual(len(self.compiles_of("FredPtr.cpp")), 2)
        # What every compile takes, and the warnings only where asked, never errors.
        command = self.compiles_of("FredPtr.cpp")[0]
        self.assertIn("-std=c++17 -UNDEBUG -DTRACED=1 -g -O0", command)
        self.assertNotIn("-Wfake", command)
        self.builder.compile(owner, warnings=True)
        self.assertIn("-Wfake", self.compiles_of("FredPtr.cpp")[-1])
        self.assertFalse(any("-Werror" in line for line in self.commands()))

    def test_a_standard_by_its_drafts_name_where_the_compiler_knows_no_other(self):
        newer = dataclasses.replace(self.toolchain, standard=23)
        for drafts_only, option in [("", "-std=c++23"), ("1", "-std=c++2b")]:
            with self.subTest(option):
                build.standard_option.cache_clear()
                self.addCleanup(build.standard_option.cache_clear)
                os.environ["FAKE_KNOWS_DRAFTS_ONLY"] = drafts_only
                self.addCleanup(os.environ.pop, "FAKE_KNOWS_DRAFTS_ONLY", None)
                build.Builder(newer, self.objects).compile(self.root / "lib" / "Fred.cpp")
                self.assertIn(option, self.compiles_of("Fred.cpp")[-1].split())

    def test_a_header_a_quoted_include_may_find_names_the_object(self):
        copy = self.write("copy", "FredPtr.cpp", "FredPtr.h")
        cases = [
            ("beside the source", copy / "FredPtr.h", True),
            ("in a folder searched first", self.root / "tests" / "TraceCapture.h", True),
            ("in the library's folder", self.root / "lib" / "Fred.h", True),
            ("in a folder not searched", self.root / "elsewhere" / "Unrelated.h", False),
            ("behind one of its name found first", self.root / "lib" / "FredPtr.h", False),
        ]
        for where, header, compiles_again in cases:
            with self.subTest(where):
                before = self.builder.compile(copy / "FredPtr.cpp", [self.root / "tests"])
                header.write_text(header.read_text(encoding="utf-8") + "// changed\n")
                after = self.builder.compile(copy / "FredPtr.cpp", [self.root / "tests"])
                self.assertEqual(after.object != before.object, compiles_again)

    def test_an_object_never_recorded_serves_every_folder_of_the_same_sources(self):
        mine, theirs = self.write("mine", "FredPtrTest.cpp"), self.write(
            "theirs", "FredPtrTest.cpp"
        )
        (theirs / "FredPtrTest.cpp").write_text((mine / "FredPtrTest.cpp").read_text())
        for options, objects in [({}, 2), ({"unit_test": True}, 1)]:
            with self.subTest(options):
                made = {
                    self.builder.compile(folder / "FredPtrTest.cpp", **options).object
                    for folder in (mine, theirs)
                }
                self.assertEqual(len(made), objects)

    def test_a_failed_compile_keeps_nothing_and_says_why(self):
        broken = self.root / "lib" / "FredPtr.cpp"
        broken.write_text("// fine\n#error\n", encoding="utf-8")
        failed = self.builder.compile(broken)
        self.assertIsNone(failed.object)
        self.assertEqual([error.place for error in failed.errors], ["FredPtr.cpp:2"])
        kept = [path.name for path in self.objects.iterdir() if path.suffix != ".lock"]
        self.assertEqual(kept, [])  # no object, whole or in part
        broken.write_text("// fine\n", encoding="utf-8")
        self.assertIsNotNone(self.builder.compile(broken).object)

    def test_a_source_saved_while_it_compiles_is_not_kept(self):
        saved = self.root / "lib" / "FredPtr.cpp"
        saved.write_text("// SAVED_MEANWHILE\n", encoding="utf-8")
        made = self.builder.compile(saved)
        self.assertIsNone(made.object)
        self.assertIn("changed while it was compiled", made.said)
        self.assertIsNotNone(self.builder.compile(saved).object)

    def test_old_objects_are_pruned_but_the_last_used_and_the_recent(self):
        self.objects.mkdir()
        now = time.time()
        used = {"FredPtr-0": now, "FredPtr-1": now - 60, "FredPtr-2": now - 120}
        used |= {f"FredPtr-{index}": now - 3600 - index for index in range(3, 6)}
        used |= {"Fred-0": now - 3600}
        for name, when in used.items():
            (self.objects / f"{name}.o").touch()
            os.utime(self.objects / f"{name}.o", (when, when))
        self.builder.prune(kept=2)
        # FredPtr-2 is past the two last used, but was used minutes ago.
        self.assertEqual(
            sorted(path.stem for path in self.objects.glob("*.o")),
            ["Fred-0", "FredPtr-0", "FredPtr-1", "FredPtr-2"],
        )


class LinkTest(FakeBuild):
    def test_unit_tests_of_an_owner_in_place_of_the_librarys(self):
        copy = self.write("copy", "FredPtr.cpp", "FredPtr.h")
        output = self.root / "out" / "unit-tests"
        built = self.builder.unit_tests([copy / "FredPtr.cpp"], output, includes=[copy])
        self.assertEqual(built.program, output)
        self.assertIsNone(built.problem)
        # The owner with warnings, its folder searched first; the library's own owner never.
        owner = self.compiles_of("copy/FredPtr.cpp")[0]
        self.assertIn("-Wfake", owner)
        self.assertLess(owner.index(f"-I {copy}"), owner.index(f"-I {self.root / 'lib'}"))
        self.assertEqual(self.compiles_of("lib/FredPtr.cpp"), [])
        # The test with the outside headers precompiled.
        self.assertIn("test-headers.h", self.compiles_of("FredPtrTest.cpp")[0])
        link = self.commands()[-1].split()
        linked = [Path(item).name.rsplit("-", 1)[0] for item in link if item.endswith(".o")]
        self.assertEqual(sorted(linked), ["Fred", "FredPtr", "FredPtrTest", "Helper"])
        self.assertIn(str(self.root / "libgtest.a"), link)
        # Linked again only where an object changed.
        self.builder.unit_tests([copy / "FredPtr.cpp"], output, includes=[copy])
        self.assertEqual(self.commands()[-1].split(), link)
        (copy / "FredPtr.cpp").write_text("// edited\n", encoding="utf-8")
        self.builder.unit_tests([copy / "FredPtr.cpp"], output, includes=[copy])
        self.assertNotEqual(self.commands()[-1].split(), link)

    def test_why_a_program_was_not_built(self):
        cases = [
            ("#error\n", "main.cpp:2: the source asks for it"),
            ("// MISSING\n", "it does not link: nothing defines missing()"),
        ]
        for text, problem in cases:
            with self.subTest(problem):
                program = self.root / "main.cpp"
                program.write_text(text, encoding="utf-8")
                built = self.builder.program([program], self.root / "program")
                self.assertIsNone(built.program)
                self.assertEqual(built.problem, problem)


def this_build():
    """The toolchain of the build these tests run from, or None where it has none
    (a cross build)."""
    folder = Path(os.environ.get("FREDPTR_VARIANTS_BUILD", toolchain.DEBUG_BUILD))
    return toolchain.load(folder) if (folder / toolchain.FILE_NAME).exists() else None


LEAKY = """\
#include "Fred.h"

int main()
{
    int unused = 0;
    new Fred();
}
"""
BROKEN = """\
void takes(const char* text);

int main()
{
    takes(1);
}
"""
USES_FREED = """\
#include "Fred.h"

int main()
{
    Fred* fred = new Fred();
    delete fred;
    fred->service();
}
"""


@unittest.skipIf(this_build() is None, "this build writes no toolchain for variants")
class RealBuildTest(unittest.TestCase):
    """Programs on the library, built with this build's compilers and run."""

    @classmethod
    def setUpClass(cls):
        cls.toolchain = this_build()
        cls.folder = Path(tempfile.mkdtemp())
        cls.addClassCleanup(shutil.rmtree, cls.folder)
        for name, text in [("leaky", LEAKY), ("broken", BROKEN), ("uses-freed", USES_FREED)]:
            (cls.folder / f"{name}.cpp").write_text(text, encoding="utf-8")

    def builder(self, **options):
        # With the objects the build's own variants share: the library's are
        # compiled once, for these tests, the gallery's and the exercises'.
        objects = build.shared_scratch(self.toolchain) / "objects"
        return build.Builder(self.toolchain, objects, **options)

    def test_a_program_on_the_library_with_its_warnings_and_its_leak(self):
        built = self.builder().program(
            [self.folder / "leaky.cpp"], self.folder / "leaky", warnings=True
        )
        self.assertIsNotNone(built.program, built.problem)
        self.assertIn(
            ("leaky.cpp:5", "warning"), [(each.place, each.kind) for each in built.diagnostics]
        )
        ran = run.program(built.program)
        self.assertEqual((ran.ending, ran.stdout), (run.Exited(0), "Fred::ctor ID=0\n"))
        if not self.toolchain.memcheck:
            self.skipTest("no valgrind")
        checked = run.memcheck(built.program, self.toolchain.memcheck)
        self.assertEqual(checked.ending, run.Exited(99))
        self.assertEqual(checked.memcheck.definitely_lost, (4, 1))
        self.assertEqual(checked.memcheck.errors[0].own_frame.file, "leaky.cpp")

    def test_an_error_with_its_notes(self):
        built = self.builder().program([self.folder / "broken.cpp"], self.folder / "broken")
        self.assertIsNone(built.program)
        self.assertTrue(built.problem.startswith("broken.cpp:5: "), built.problem)
        self.assertEqual(built.errors[0].notes[0].place, "broken.cpp:1")

    @unittest.skipIf(
        not this_build() or not this_build().compilers["clang++"].command, "no clang++"
    )
    def test_clang_says_its_own_warnings(self):
        said, _ = self.builder(compiler="clang++").syntax_check([self.folder / "leaky.cpp"])
        self.assertEqual([each.place for each in said], ["leaky.cpp:5"])
        self.assertIn("-Wunused-variable", said[0].message)

    def test_address_sanitizer_finds_what_is_used_after_it_is_freed(self):
        built = self.builder(sanitizer="address").program(
            [self.folder / "uses-freed.cpp"], self.folder / "uses-freed"
        )
        self.assertIsNotNone(built.program, built.problem)
        ran = run.address_sanitizer(built.program)
        self.assertEqual(ran.sanitizer, ("AddressSanitizer: heap-use-after-free",))
        self.assertNotEqual(ran.ending, run.Exited(0))


if __name__ == "__main__":
    unittest.main()
