"""The toolchain as CMake writes it for a build folder, and as toolchain.py reads
it: from data written by hand, from a build configured with cmake/Warnings.cmake
edited in ways CMake accepts, and the debug preset configured where it is
missing."""

import contextlib
import io
import json
import re
import os
import shutil
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

from fredptr.variants import run, toolchain

ROOT = Path(__file__).resolve().parents[2]


def written(**changes):
    """The data of a build's file as cmake/Variants.cmake writes it, with the
    given entries of the library replaced."""
    library = {
        "folder": ["/project/src"],
        "sources": ["Fred.cpp", "Fred.h", "FredPtr.cpp", "/elsewhere/Extra.cpp"],
        "compile_options": ["-UNDEBUG", "-Wall", "-Wlogical-op", "-Werror"],
        "warning_options": ["-Wall", "-Wlogical-op", "-Werror"],
        "compile_definitions": [""],
        "include_directories": ["/project/src", "/usr/include", "/project/src"],
        "compile_features": ["cxx_std_17"],
        "cxx_standard": [""],
    }
    library.update(changes)
    return {
        "compilers": {
            "g++": {"command": "/usr/bin/g++", "warnings": ["-Wall", "-Wlogical-op"]},
            "clang++": {"command": "", "warnings": ["-Wall"]},
        },
        "implicit_include_directories": ["/usr/include/c++/12", "/usr/include"],
        "library": library,
        "demo": {"folder": ["/project/src"], "sources": ["main.cpp"]},
        "test_helpers": {"folder": [""], "sources": [""]},
        "owner_tests": {"folder": [""], "sources": [""], "include_directories": [""]},
        "googletest": {"include_directories": [""], "libraries": [""]},
        "memcheck": [""],
        "link_options": [""],
    }


class FromDataTest(unittest.TestCase):
    def test_what_a_variant_is_compiled_with(self):
        found = toolchain.from_data(written(), Path("/build"))
        # The warnings target's options are left out, -Werror with them.
        self.assertEqual(found.flags, ["-std=c++17", "-UNDEBUG"])
        self.assertEqual(found.compiler("g++").warnings, ("-Wall", "-Wlogical-op"))
        # The compilers' own folders are never named, nor one folder twice.
        self.assertEqual(found.library_includes, (Path("/project/src"),))
        self.assertEqual(
            found.library_sources,
            (
                Path("/project/src/Fred.cpp"),
                Path("/project/src/FredPtr.cpp"),
                Path("/elsewhere/Extra.cpp"),
            ),
        )
        self.assertEqual(found.memcheck, ())

    def test_the_standard_is_the_newest_the_library_asks_for(self):
        cases = [
            ({"compile_features": ["cxx_std_17"]}, 17),
            ({"compile_features": ["cxx_std_17"], "cxx_standard": ["20"]}, 20),
            ({"compile_features": ["cxx_std_20", "cxx_std_17", "cxx_lambdas"]}, 20),
            ({"compile_features": ["cxx_std_17"], "cxx_standard": ["98"]}, 17),
        ]
        for changes, expected in cases:
            with self.subTest(changes):
                found = toolchain.from_data(written(**changes), Path("/build"))
                self.assertEqual(found.standard, expected)
                self.assertEqual(found.flags[0], f"-std=c++{expected}")

    def test_a_missing_compiler_or_googletest_is_said_in_one_line(self):
        found = toolchain.from_data(written(), Path("/build"))
        for call, said in [
            (lambda: found.compiler("clang++"), "clang++ is not installed"),
            (found.require_googletest, "/build has no unit tests"),
        ]:
            with self.subTest(said), self.assertRaisesRegex(
                toolchain.ToolchainError, re.escape(said)
            ):
                call()


class ReadTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(self.enterContext(tempfile.TemporaryDirectory()))
        toolchain._load.cache_clear()

    def test_a_file_that_is_not_as_cmake_writes_it_is_named(self):
        without_library = written()
        del without_library["library"]
        not_a_list = written(sources="Fred.cpp")
        for text, said in [
            ("{", "cannot be read"),
            (json.dumps(without_library), "not as cmake/Variants.cmake writes it: 'library'"),
            (json.dumps(not_a_list), "'Fred.cpp' is not a list of strings"),
        ]:
            with self.subTest(said):
                (self.folder / toolchain.FILE_NAME).write_text(text, encoding="utf-8")
                toolchain._load.cache_clear()
                with self.assertRaisesRegex(toolchain.ToolchainError, said) as raised:
                    toolchain.load(self.folder)
                self.assertIn(toolchain.FILE_NAME, str(raised.exception))

    def test_a_build_folder_of_ones_own_is_never_configured(self):
        with self.assertRaisesRegex(toolchain.ToolchainError, "configure .* with CMake first"):
            toolchain.load(self.folder)

    def test_a_file_that_names_a_source_that_is_gone_is_stale(self):
        (self.folder / toolchain.FILE_NAME).write_text(json.dumps(written()), encoding="utf-8")
        with self.assertRaisesRegex(toolchain.ToolchainError, "Fred.cpp, which is gone"):
            toolchain.load(self.folder)


class ConfigureTest(unittest.TestCase):
    """The debug preset's build, configured where it has no file yet, by a stand-in
    for cmake that writes one or fails as CMake does."""

    def configured(self, *command):
        build = Path(self.enterContext(tempfile.TemporaryDirectory())) / "build" / "debug"
        source = build.parent.parent / "Fred.cpp"
        source.touch()
        data = written(folder=[str(source.parent)], sources=["Fred.cpp"])
        command = [*command, str(build / toolchain.FILE_NAME), json.dumps(data)]
        self.enterContext(mock.patch.object(toolchain, "DEBUG_BUILD", build))
        self.enterContext(mock.patch.object(toolchain, "CONFIGURE", command))
        toolchain._load.cache_clear()
        self.addCleanup(toolchain._load.cache_clear)
        said = io.StringIO()
        with contextlib.redirect_stderr(said):
            try:
                return toolchain.load(), said.getvalue()
            except toolchain.ToolchainError as error:
                return error, said.getvalue()

    def test_the_debug_preset_is_configured_once_where_it_has_no_file(self):
        writes = (
            "import sys, pathlib; path = pathlib.Path(sys.argv[1]); "
            "path.parent.mkdir(parents=True); path.write_text(sys.argv[2])"
        )
        found, said = self.configured(sys.executable, "-c", writes)
        self.assertIsInstance(found, toolchain.Toolchain)
        self.assertEqual(said.count("\n"), 1)
        self.assertIn("configuring the debug preset", said)
        self.assertIs(toolchain.load(), found)  # read once

    def test_a_failed_configure_is_one_line(self):
        fails = (
            "import sys; sys.stderr.write('CMake Error at CMakeLists.txt:3 (find_package):\\n"
            "  Could not find GTest\\n\\n\\n-- Configuring incomplete\\n'); sys.exit(1)"
        )
        cases = [
            ((sys.executable, "-c", fails), r"failed: CMake Error at CMakeLists.txt:3 .* GTest$"),
            (("no-such-cmake",), r"could not be started: no-such-cmake is not installed$"),
        ]
        for command, said in cases:
            with self.subTest(said):
                error, _ = self.configured(*command)
                self.assertIsInstance(error, toolchain.ToolchainError)
                self.assertNotIn("\n", str(error))
                self.assertRegex(str(error), said)


class WarningsFileTest(unittest.TestCase):
    """cmake/Warnings.cmake, edited in ways CMake accepts, gives each compiler the
    same warnings: the file is written by CMake from the lists it read, with no
    reading of CMake's text anywhere else."""

    # Each (old, new) of the edits, made all at once in one copy of the project.
    EDITS = [
        ("set(gcc_warnings\n", "set(gcc_warnings # g++ only\n"),  # a comment opening a list
        ("    -Wlogical-op", "    # logic\n    -Wlogical-op"),  # a comment line inside one
        ("-Wall                   # the common set\n    -Wextra", "-Wall -Wextra"),
        (
            "-Wuseless-cast          # a cast to the type the value already has\n)",
            "-Wuseless-cast)",
        ),
    ]

    def configured(self, name, edits):
        """The toolchain of a build of a copy of the project with the edits made to
        Warnings.cmake, configured without its tests, which are not what is read."""
        copy = Path(self.enterContext(tempfile.TemporaryDirectory())) / name
        ignored = shutil.ignore_patterns(".git", "build", "node_modules", "learn", "docs")
        shutil.copytree(ROOT, copy, ignore=ignored)
        warnings = copy / "cmake" / "Warnings.cmake"
        text = warnings.read_text(encoding="utf-8")
        for old, new in edits:
            self.assertIn(old, text)  # the edit is made, or nothing is tested
            text = text.replace(old, new, 1)
        warnings.write_text(text, encoding="utf-8")
        build = copy / "build"
        configure = ["cmake", "-S", copy, "-B", build, "-G", "Ninja", "-DBUILD_TESTING=OFF"]
        configured = run.run(configure, env=dict(os.environ, CXX="g++"), same_addresses=False)
        self.assertTrue(configured.succeeded, configured.stderr)
        return toolchain.load(build)

    def test_edits_cmake_accepts_change_no_compilers_warnings(self):
        unedited = self.configured("unedited", [])
        edited = self.configured("edited", self.EDITS)
        for compiler in ("g++", "clang++"):
            self.assertEqual(
                edited.compilers[compiler].warnings, unedited.compilers[compiler].warnings
            )
        self.assertIn("-Wlogical-op", unedited.compilers["g++"].warnings)
        self.assertNotIn("-Wlogical-op", unedited.compilers["clang++"].warnings)
        self.assertIn("-UNDEBUG", unedited.options)


if __name__ == "__main__":
    unittest.main()
