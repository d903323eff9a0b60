#!/usr/bin/env python3
"""Checks that server/src forms one-way layers: a module includes only modules of its own layer or
of the layers below it, and no two modules include each other, directly or through others."""
import pathlib
import re
import sys

# Lowest first. A file belongs to the module its name starts with (tools_act.cpp is tools).
LAYERS = [
    ("transport", ["timing", "env", "b64", "ws", "pump", "tool_run", "temp"]),
    ("model", ["tree"]),
    ("hub", ["link", "hub"]),
    ("agent side", ["backend", "link_backend", "selector", "policy", "targets", "quarl", "apple",
                    "inject", "launch", "android", "screen", "tools", "mcp"]),
    ("front", ["launch_agent", "proxy", "update", "cli", "main"]),
]
RANK = {module: rank for rank, (_, modules) in enumerate(LAYERS) for module in modules}


def module_of(stem):
    best = None
    for module in RANK:
        if stem == module or stem.startswith(module + "_"):
            if best is None or len(module) > len(best):
                best = module
    return best


def main(src):
    graph, faults = {}, []
    for path in sorted(pathlib.Path(src).glob("*.[hc]*")):
        module = module_of(path.stem)
        if module is None:
            faults.append(f"{path.name}: belongs to no layer")
            continue
        for included in re.findall(r'^#include "([a-z_0-9]+)\.h"', path.read_text(), re.M):
            other = module_of(included)
            if other is None or other == module:
                continue
            graph.setdefault(module, set()).add(other)
            if RANK[other] > RANK[module]:
                faults.append(f"{path.name}: {module} ({LAYERS[RANK[module]][0]}) includes "
                              f"{included}.h, which is above it ({LAYERS[RANK[other]][0]})")

    def reaches(start, goal, seen):
        for nxt in graph.get(start, ()):
            if nxt == goal:
                return True
            if nxt not in seen:
                seen.add(nxt)
                if reaches(nxt, goal, seen):
                    return True
        return False

    for module in sorted(graph):
        for other in sorted(graph[module]):
            if reaches(other, module, set()):
                faults.append(f"include cycle: {module} -> {other} -> ... -> {module}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
