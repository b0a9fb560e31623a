"""The unit tests a GoogleTest program holds, for the tools that run them one by
one (the gallery of mistakes, the exercises): one test may crash the process."""

import subprocess

TIMEOUT = 120


def test_names(listing):
    """Each test's full name, SUITE.TEST, from what --gtest_list_tests printed."""
    names, suite = [], ""
    for line in listing.splitlines():
        if not line.startswith(" ") and line.endswith("."):
            suite = line
        elif line.startswith("  "):
            names.append(suite + line.split("#")[0].strip())
    return names


def run_tests(program, tests, cwd=None):
    """The program's run of the tests."""
    return ran(program, [f"--gtest_filter={':'.join(tests)}"], cwd)


def listed_tests(program, cwd=None):
    return test_names(ran(program, ["--gtest_list_tests"], cwd).stdout)


def ran(program, arguments, cwd):
    # setarch -R: the same addresses every time, so that a test that reads freed
    # memory reads the same.
    return subprocess.run(
        ["setarch", "-R", str(program), *arguments],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        timeout=TIMEOUT,
        check=False,
        cwd=cwd,
    )


def failing_tests(program, tests, cwd=None):
    """[(test, its run)] of the tests that fail, each run on its own."""
    return [
        (test, ran) for test in tests if (ran := run_tests(program, [test], cwd)).returncode != 0
    ]
