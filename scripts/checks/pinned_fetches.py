#!/usr/bin/env python3
"""Fails when a fetched dependency is not pinned: every FetchContent_Declare names an archive with
its URL_HASH, or a git tag whose commit the build then checks (solvarine_check_pinned).

    pinned_fetches.py [FILE...]   check the CMake files (default: the project's)
    pinned_fetches.py --self-test check the checker on planted declarations
"""

import pathlib
import re
import sys

DECLARE = re.compile(r"FetchContent_Declare\s*\(\s*(\w+)(.*?)\)", re.S)


def offences(name, text):
    found = []
    for match in DECLARE.finditer(text):
        dependency, body = match.group(1), match.group(2)
        if "URL_HASH" in body and re.search(r"\bURL\b", body):
            continue
        checked = re.search(r"solvarine_check_pinned\s*\(\s*\w+\s+\"\$\{%s_SOURCE_DIR\}\"\s+\S+\s+\"\$\{(\w+_COMMIT)\}\"" %
                            re.escape(dependency.lower()), text, re.I)
        # The commit it is checked against, a whole one (an empty one only names what was got).
        pinned = checked and re.search(r"set\s*\(\s*%s\s+\"[0-9a-f]{40}\"" % checked.group(1), text)
        if "GIT_TAG" in body and pinned:
            continue
        found.append("%s: %s is fetched without a hash or a checked commit" % (name, dependency))
    return found


def self_test():
    cases = [
        ('FetchContent_Declare(a URL https://x/a.tar.gz URL_HASH SHA256=00)', 0),
        ('FetchContent_Declare(a URL https://x/a.tar.gz)', 1),
        ('FetchContent_Declare(a GIT_REPOSITORY https://x/a.git GIT_TAG v1 GIT_SHALLOW TRUE)', 1),
        ('FetchContent_Declare(JUCE GIT_REPOSITORY https://x/j.git GIT_TAG ${T})\n'
         'solvarine_check_pinned(JUCE "${juce_SOURCE_DIR}" ${T} "${SOLVARINE_JUCE_COMMIT}")\n'
         'set(SOLVARINE_JUCE_COMMIT "29396c22c93392d6738e021b83196283d6e4d850" CACHE STRING "")', 0),
        ('FetchContent_Declare(JUCE GIT_REPOSITORY https://x/j.git GIT_TAG ${T})\n'
         'solvarine_check_pinned(JUCE "${juce_SOURCE_DIR}" ${T} "${SOLVARINE_JUCE_COMMIT}")\n'
         'set(SOLVARINE_JUCE_COMMIT "" CACHE STRING "")', 1),
    ]
    failures = [c for c, expected in cases if len(offences("case", c)) != expected]
    for case in failures:
        print("self-test case failed:\n" + case)
    print("pinned fetches self-test: %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    root = pathlib.Path(__file__).resolve().parents[2]
    files = [pathlib.Path(f) for f in sys.argv[1:]] or [root / "CMakeLists.txt"] + sorted((root / "cmake").glob("*.cmake"))
    problems = [p for f in files for p in offences(f, f.read_text())]
    for problem in problems:
        print(problem)
    print("pinned fetches: %d unpinned" % len(problems))
    sys.exit(1 if problems else 0)
