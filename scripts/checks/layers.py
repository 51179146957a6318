#!/usr/bin/env python3
"""Fails when an include points up the program's layers.

Above: the main component and its free functions (engine, ui, startup, target, worker, and the
two of system that take the component: the password and the log); they may use one another and
everything below. Below, in this order from the ground up: the settings; the pure part of system;
catalogue and net (side by side, neither using the other); record. A folder below never includes
MainComponent.h nor anything above it.

    layers.py [SOURCE_FOLDER]   check (default: the project's Source)
    layers.py --report          also list folders that include each other, and MainComponent.h's users
    layers.py --self-test       check the checker on a planted tree
"""

import collections
import pathlib
import re
import sys
import tempfile

ABOVE = 10
RANKS = {"engine": ABOVE, "ui": ABOVE, "startup": ABOVE, "target": ABOVE, "worker": ABOVE,
         "record": 3, "catalogue": 2, "net": 2, "system": 1}
# The free functions of system that take the component (Parts of their own: the administrator
# password, the installation log): above, with the others that do.
COMPONENT_PART_OF_SYSTEM = {"system/AdminPassword", "system/Log"}
INCLUDE = re.compile(r'^\s*#\s*(?:include|import)\s*["<]([^">]+)[">]', re.M)
SUFFIXES = (".h", ".hpp", ".cpp", ".mm", ".inl", ".ipp", ".c")


def unit(source, path):
    """The file's folder-qualified name without extension: 'engine/Supervision', 'MainComponent'."""
    relative = path.relative_to(source).with_suffix("")
    return relative.as_posix()


def folder_of(name):
    return name.split("/")[0] if "/" in name else ""


def rank_of(name):
    if name in COMPONENT_PART_OF_SYSTEM:
        return ABOVE
    folder = folder_of(name)
    if folder:
        return RANKS.get(folder, ABOVE)
    return 0 if name in ("Settings", "BuildSettings") else ABOVE + 1  # Main, MainComponent


def resolve(source, including, written):
    """The unit an include names, or None for one outside the program (JUCE's, the tests')."""
    candidates = [including.parent / written, source / written]
    for candidate in candidates:
        if candidate.is_file():
            return unit(source, candidate.resolve()) if candidate.resolve().is_relative_to(source) else None
    return None


def read_graph(source):
    source = source.resolve()
    edges = []
    for path in sorted(source.rglob("*")):
        if path.suffix not in SUFFIXES or not path.is_file():
            continue
        name = unit(source, path)
        for written in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            target = resolve(source, path, written)
            if target and target != name:
                edges.append((path.relative_to(source).as_posix(), name, target))
    return edges


def offences(edges):
    found = []
    for shown, name, target in edges:
        here, there = rank_of(name), rank_of(target)
        if folder_of(name) == folder_of(target) and folder_of(name) and (here >= ABOVE) == (there >= ABOVE):
            continue  # within a folder (the component part of system with its own kind only)
        if name in ("Settings", "BuildSettings") and target in ("Settings", "BuildSettings"):
            continue
        # Above, the free functions use one another and the component whose state they change.
        if there >= here and not (here >= ABOVE and there >= ABOVE):
            found.append("%s includes %s: it lies %s" % (shown, target, "above it" if there > here else "beside it"))
    return found


def report(edges):
    pairs = collections.defaultdict(set)
    users = set()
    shown = lambda unit: folder_of(unit) + (" (its component part)" if unit in COMPONENT_PART_OF_SYSTEM else "")
    for _, name, target in edges:
        a, b = shown(name) if folder_of(name) else "", shown(target) if folder_of(target) else ""
        if a and b and a != b:
            pairs[a].add(b)
        if target == "MainComponent" and folder_of(name):
            users.add(folder_of(name))
    both = sorted({tuple(sorted((a, b))) for a in pairs for b in pairs[a] if a in pairs.get(b, ())})
    print("folders that include each other: %d %s" % (len(both), ", ".join("%s<->%s" % p for p in both)))
    print("folders that include MainComponent.h: %d %s" % (len(users), ", ".join(sorted(users))))


def self_test():
    cases = [
        ({"net/A.cpp": '#include "record/B.h"', "record/B.h": ""}, 1),                 # net below record
        ({"record/B.cpp": '#include "net/A.h"', "net/A.h": ""}, 0),
        ({"catalogue/C.cpp": '#include "MainComponent.h"', "MainComponent.h": ""}, 1),
        ({"system/Platform.cpp": '#include "system/Log.h"', "system/Log.h": ""}, 1),    # pure part under the log
        ({"system/Log.cpp": '#include "MainComponent.h"\n#include "Platform.h"', "MainComponent.h": "",
          "system/Platform.h": ""}, 0),
        ({"engine/E.cpp": '#include "ui/D.h"', "ui/D.cpp": '#include "engine/E.h"', "ui/D.h": "", "engine/E.h": ""}, 0),
        ({"net/A.cpp": '#include "catalogue/C.h"', "catalogue/C.h": ""}, 1),               # side by side
        ({"system/S.cpp": '#include "Settings.h"\n#include <juce_core/juce_core.h>', "Settings.h": ""}, 0),
        ({"record/R.cpp": '#include "R.h"', "record/R.h": '#include "engine/StateMachine.h"',
          "engine/StateMachine.h": ""}, 1),
        ({"net/A.cpp": '#include <engine/E.h>', "engine/E.h": ""}, 1),                   # angle brackets
        ({"net/A.cpp": '#include "Detail.inl"', "net/Detail.inl": '#include "MainComponent.h"',
          "MainComponent.h": ""}, 1),                                                      # any suffix
        ({"net/A.cpp": '#include "../engine/E.h"', "engine/E.h": ""}, 1),
    ]
    failures = 0
    for index, (files, expected) in enumerate(cases):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            for name, text in files.items():
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text(text + "\n")
            got = offences(read_graph(root))
            if len(got) != expected:
                failures += 1
                print("self-test case %d: %s, expected %d" % (index, got, expected))
    print("layers self-test: %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if arguments == ["--self-test"]:
        sys.exit(self_test())
    wants_report = "--report" in arguments
    arguments = [a for a in arguments if a != "--report"]
    source = pathlib.Path(arguments[0]) if arguments else pathlib.Path(__file__).resolve().parents[2] / "Source"
    edges = read_graph(source)
    if wants_report:
        report(edges)
    problems = offences(edges)
    for problem in problems:
        print(problem)
    print("layers: %d includes point up" % len(problems))
    sys.exit(1 if problems else 0)
