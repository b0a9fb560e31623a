"""The unit tests a GoogleTest program holds, for the tools that run them one by
one (the gallery of mistakes, the exercises): one test may crash the process."""


def test_names(listing):
    """Each test's full name, SUITE.TEST, from what --gtest_list_tests printed."""
    names, suite = [], ""
    for line in listing.splitlines():
        if not line.startswith(" ") and line.endswith("."):
            suite = line
        elif line.startswith("  "):
            names.append(suite + line.split("#")[0].strip())
    return names
