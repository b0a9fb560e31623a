"""How the Python test scripts take their settings: from their command line, as
CTest runs them (SCRIPT SETTINGS... [unittest arguments]), or, under ordinary
discovery (python3 -m unittest SCRIPT), from FREDPTR_TEST_ARGS, which holds the
same settings as they would be written after the script's name.

A script given --list alone prints its test cases' names, separated by
semicolons, for CMake to make each a test of its own.
"""

import os
import shlex
import sys
import unittest


def from_environment(parser, configure):
    """For setUpModule: configures the script from FREDPTR_TEST_ARGS."""
    if "FREDPTR_TEST_ARGS" not in os.environ:
        raise unittest.SkipTest("FREDPTR_TEST_ARGS names none of this script's settings")
    configure(parser.parse_args(shlex.split(os.environ["FREDPTR_TEST_ARGS"])))


def case_names(module, depth):
    """Every test of the module, as CLASS.METHOD (depth 2) or CLASS (depth 1)."""

    def names(suite):
        for test in suite:
            if isinstance(test, unittest.TestSuite):
                yield from names(test)
            else:
                yield ".".join(test.id().split(".")[1 : 1 + depth])

    return list(dict.fromkeys(names(unittest.defaultTestLoader.loadTestsFromModule(module))))


def main(parser, configure, module_name, list_depth=2):
    """Runs the script's tests with the settings of its command line."""
    module = sys.modules[module_name]
    if sys.argv[1:] == ["--list"]:
        print(";".join(case_names(module, list_depth)))
        return
    args, rest = parser.parse_known_args(sys.argv[1:])
    configure(args)
    unittest.main(module=module, argv=[sys.argv[0], *rest], verbosity=2)
