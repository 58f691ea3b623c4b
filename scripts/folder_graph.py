#!/usr/bin/env python3
"""Prints the folder graph of the source tree, drawn from the sources' #include lines.

The layer order is the order of ORV_SOURCE_DIRS in the top CMakeLists.txt: a folder may include
itself and the folders before it. For each folder the script prints the folders it includes; then
every include that climbs to a later folder, as file:line. The exit status is 1 when one climbs.

    scripts/folder_graph.py [source root]

A file belongs to the longest folder of the list its path starts with (app/widgets/x.h to
app/widgets, app/x.h to app). An include names a file as the compiler finds it: the quoted form
(#include "x.h") beside the including file or below the source root, the angle-bracket form
(#include <x.h>) below the source root only; one that names neither (a system or library header)
is not part of the graph. The tests and benchmarks are not layered.
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
# The quoted form in group 1, the angle-bracket form in group 2.
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


def source_dirs(root):
    """The folders of ORV_SOURCE_DIRS in the top CMakeLists.txt, in their order."""
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    match = re.search(r"set\(\s*ORV_SOURCE_DIRS\s+([^)]*)\)", text)
    if not match:
        sys.exit("folder_graph: no ORV_SOURCE_DIRS in the top CMakeLists.txt")
    dirs = []
    for line in match.group(1).splitlines():
        line = line.split("#", 1)[0].strip()
        dirs.extend(line.split())
    return dirs


def folder_of(path, dirs):
    """The longest folder of dirs that holds path (relative to the root, '/'-separated)."""
    best = None
    for d in dirs:
        if path.startswith(d + "/") and (best is None or len(d) > len(best)):
            best = d
    return best


def sources(root, dirs):
    """Every source file below the layered folders, relative to the root, sorted."""
    found = set()
    for d in dirs:
        top = os.path.join(root, d)
        for parent, subdirs, files in os.walk(top):
            subdirs.sort()
            for name in files:
                if name.endswith(SOURCE_SUFFIXES):
                    found.add(os.path.relpath(os.path.join(parent, name), root).replace(os.sep, "/"))
    return sorted(found)


def resolve(root, including, name, quoted):
    """The included file relative to the root, or None when it is not in the tree. Only the
    quoted form is looked for beside the including file."""
    candidates = [os.path.normpath(name)]
    if quoted:
        candidates.insert(0, os.path.normpath(os.path.join(os.path.dirname(including), name)))
    for candidate in candidates:
        if candidate.startswith(".."):
            continue
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate.replace(os.sep, "/")
    return None


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    dirs = source_dirs(root)
    layer = {d: i for i, d in enumerate(dirs)}
    graph = {d: set() for d in dirs}
    climbs = []
    for path in sources(root, dirs):
        own = folder_of(path, dirs)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                quoted = match.group(1) is not None
                name = match.group(1) if quoted else match.group(2)
                target = resolve(root, path, name, quoted)
                if target is None:
                    continue
                other = folder_of(target, dirs)
                if other is None or other == own:
                    continue
                graph[own].add(other)
                if layer[other] > layer[own]:
                    climbs.append((path, number, own, other, f'"{name}"' if quoted else f"<{name}>"))

    for d in dirs:
        if not os.path.isdir(os.path.join(root, d)):
            continue
        used = sorted(graph[d], key=lambda o: layer[o])
        print(f"{d}: {' '.join(used) if used else '-'}")
    if climbs:
        print()
        print(f"{len(climbs)} include(s) climb a layer:")
        for path, number, own, other, name in climbs:
            print(f"  {path}:{number}: {own} includes {other} ({name})")
        return 1
    print()
    print("No include climbs a layer.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
