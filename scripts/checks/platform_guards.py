#!/usr/bin/env python3
"""Fails when a call or name only Linux has stands outside a platform guard.

The program is built for macOS; a Linux-only identifier in code that macOS compiles breaks its
build (it did once: SOCK_CLOEXEC and accept4 in a test relay). A line counts as guarded inside
`#if JUCE_LINUX`, `#if defined(__linux__)` (or the `#else` of their negation), or inside a
feature test `#if defined(NAME)` for the name it uses.

    platform_guards.py [FOLDER...]   check the folders (default: Source and Tests)
    platform_guards.py --self-test   plant offending and guarded files and check the checker
"""

import pathlib
import re
import sys
import tempfile

LINUX_ONLY = [
    "SOCK_CLOEXEC", "SOCK_NONBLOCK", "accept4", "pipe2", "sync_file_range", "syncfs", "fdatasync",
    "inotify_init", "inotify_init1", "inotify_add_watch", "inotify_event", "prctl", "PR_SET_PDEATHSIG",
    "epoll_create", "epoll_create1", "epoll_ctl", "epoll_wait", "eventfd", "memfd_create", "fallocate",
    "posix_fadvise", "O_TMPFILE", "O_PATH", "copy_file_range", "renameat2", "splice", "MSG_NOSIGNAL",
    "MSG_MORE", "TCP_KEEPIDLE", "TCP_CORK", "getrandom", "get_nprocs", "malloc_trim", "mallinfo",
    "mallinfo2", "malloc_usable_size", "sched_getaffinity", "statfs64", "sys/prctl.h", "sys/inotify.h",
    "sys/epoll.h", "sys/eventfd.h", "linux/",
]
WORD = re.compile(r"(?<![\w/])(" + "|".join(re.escape(n) + ("" if n.endswith("/") else r"(?![\w])") for n in LINUX_ONLY) + r")")
LINUX_TEST = re.compile(r"(JUCE_LINUX|__linux__|__linux)\b")
# Calls whose feature test is a macro of their own (posix_fadvise comes with POSIX_FADV_*).
FEATURE_MACROS = {"posix_fadvise": "POSIX_FADV_"}
SUFFIXES = {".cpp", ".h", ".mm", ".c", ".hpp"}


def strip_comments_and_strings(text):
    """The code without comments and string literals (an include's <...> is kept)."""
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
        elif text[i] == "'" and i > 0 and text[i - 1].isdigit():
            out.append(text[i])  # a digit separator (1'000), no character literal
            i += 1
        elif text[i] in "\"'" and not re.search(r"#\s*include\s*$", text[text.rfind("\n", 0, i) + 1:i]):
            quote, i = text[i], i + 1
            while i < n and text[i] != quote and text[i] != "\n":
                i += 2 if text[i] == "\\" else 1
            i += 1
            out.append(quote + quote)
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def linux_branch(condition, in_else):
    """Whether a branch with this condition (or the #else of it) compiles on Linux only: a test
    of Linux alone or joined with &&, never one a || or a comparison could make true elsewhere."""
    if "||" in condition or "==" in condition or "!=" in condition:
        return False
    negated = condition.lstrip().startswith("!")
    if LINUX_TEST.search(condition):
        return negated == in_else
    return False


def feature_names(condition, in_else):
    """The names a branch tests for itself (`#if defined(NAME)`), so using them is guarded."""
    if in_else or condition.lstrip().startswith("!") or "||" in condition:
        return set()
    return set(re.findall(r"defined\s*\(?\s*(\w+)", condition))


def offences(path, text):
    found = []
    stack = []  # (condition, in_else)
    for number, line in enumerate(strip_comments_and_strings(text).splitlines(), 1):
        directive = re.match(r"\s*#\s*(\w+)\s*(.*)", line)
        if directive:
            word, rest = directive.groups()
            if word in ("if", "ifdef", "ifndef"):
                condition = rest if word == "if" else ("defined(%s)" % rest if word == "ifdef" else "!defined(%s)" % rest)
                stack.append((condition, False))
                continue
            if word == "elif" and stack:
                stack[-1] = (rest, False)
                continue
            if word == "else" and stack:
                stack[-1] = (stack[-1][0], True)
                continue
            if word == "endif" and stack:
                stack.pop()
                continue
            if word != "include":
                continue
        if any(linux_branch(c, e) for c, e in stack):
            continue
        tested = set().union(*(feature_names(c, e) for c, e in stack)) if stack else set()
        for match in WORD.finditer(line):
            name = match.group(1)
            prefix = FEATURE_MACROS.get(name)
            if name not in tested and not (prefix and any(t.startswith(prefix) for t in tested)):
                found.append("%s:%d: %s outside a Linux guard" % (path, number, name))
    return found


def check(folders):
    found = []
    for folder in folders:
        for path in sorted(pathlib.Path(folder).rglob("*")):
            if path.suffix in SUFFIXES and path.is_file():
                found += offences(path, path.read_text(encoding="utf-8", errors="replace"))
    return found


def self_test():
    cases = [
        ("int s = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);\n", 1),
        ("#include <sys/prctl.h>\n", 1),
        ("#if JUCE_MAC\n#else\nsyncfs (fd);\n#endif\n", 1),
        ("#if ! JUCE_LINUX\nsyncfs (fd);\n#endif\n", 1),
        ("#if JUCE_LINUX\nsyncfs (fd);\n#elif JUCE_MAC\naccept4 (a, b, c, 0);\n#endif\n", 1),
        ("#if JUCE_LINUX\nsyncfs (fd);\n#endif\n", 0),
        ("#if defined(__linux__)\n#include <sys/inotify.h>\n#endif\n", 0),
        ("#if ! JUCE_LINUX\nfsync (fd);\n#else\nsyncfs (fd);\n#endif\n", 0),
        ("#if defined(MSG_NOSIGNAL)\nint f = MSG_NOSIGNAL;\n#endif\n", 0),
        ("#if defined(POSIX_FADV_SEQUENTIAL)\nposix_fadvise (fd, 0, 0, POSIX_FADV_SEQUENTIAL);\n#endif\n", 0),
        ("#if defined(NDEBUG)\nposix_fadvise (fd, 0, 0, 0);\n#endif\n", 1),
        ("// accept4 is not on macOS\nconst char* s = \"syncfs\";\n", 0),
        ("int accept4ish = 0; int my_syncfs = 1;\n", 0),
        ("#include <linux/fs.h>\n", 1),
        ('#include "sys/prctl.h"\n', 1),
        ("#if JUCE_LINUX || JUCE_MAC\nsyncfs (fd);\n#endif\n", 1),
        ("#if defined(NDEBUG) || defined(__APPLE__)\nposix_fadvise (fd, 0, 0, 0);\n#endif\n", 1),
        ("int n = 1'000; syncfs (fd);\n", 1),
    ]
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for index, (code, expected) in enumerate(cases):
            path = pathlib.Path(folder) / ("case%d.cpp" % index)
            path.write_text(code)
            got = len(offences(path, code))
            if got != expected:
                failures += 1
                print("self-test case %d: %d offences, expected %d:\n%s" % (index, got, expected, code))
    print("platform guards self-test: %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    root = pathlib.Path(__file__).resolve().parents[2]
    folders = sys.argv[1:] or [root / "Source", root / "Tests"]
    problems = check(folders)
    for problem in problems:
        print(problem)
    print("platform guards: %d Linux-only uses outside a guard" % len(problems))
    sys.exit(1 if problems else 0)
