#!/usr/bin/env python3
"""Checks the runner's layering from the #include lines of its sources.

Each runner folder may include only the folders below it and the public headers (see
ARCHITECTURE.md), the public headers include only each other, the runner never includes the
layout code under crates/, the layout code includes of the runner only its public headers, the
headers of one folder include each other without a circle, and no source reads the environment
but the one that takes its snapshot.
Prints every violation and exits with status 1 if there is one.
"""
import pathlib
import re
import sys

# What each runner folder may include besides itself.
ALLOWED = {
    "text": set(),
    "process": {"text"},
    "capture": {"process", "text"},
    "checks": {"capture", "process", "text"},
    "records": {"capture", "process", "text"},
    "cli": {"report", "term", "records", "capture", "process", "text"},
    "term": {"records", "capture", "process", "text"},
    "report": {"term", "records", "capture", "process", "text"},
    # The run engine hands every step to a sink: it knows no command line, report or terminal.
    "engine": {"records", "capture", "process", "text"},
    "driver": {"engine", "cli", "report", "term", "records", "capture", "process", "text"},
    "main": {"driver", "engine", "cli", "report", "term", "records", "capture", "process", "text"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# Every variable is read once, into the snapshot that all readers share.
GETENV = re.compile(r"\bgetenv\s*\(|\bsecure_getenv\b")
ENVIRONMENT_READER = "src/vorn/runner/process/environment_snapshot.cpp"


def project_includes(path):
    for line in path.read_text(encoding="utf-8").splitlines():
        match = INCLUDE.match(line)
        if match:
            yield match.group(1)


def find_cycle(graph):
    """One circle of the directed graph as a list of nodes, or None."""
    state = {}

    def visit(node, trail):
        state[node] = "open"
        trail.append(node)
        for target in sorted(graph.get(node, ())):
            if state.get(target) == "open":
                return trail[trail.index(target):] + [target]
            if target not in state:
                found = visit(target, trail)
                if found:
                    return found
        trail.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    runner = root / "src" / "vorn" / "runner"
    public = root / "include"
    problems = []
    headers = {}

    def is_public(included):
        return (public / included).is_file()

    for path in sorted(public.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for included in project_includes(path):
            if not is_public(included):
                problems.append(f"{path.relative_to(root).as_posix()}: a public header includes "
                                f"{included}, which is not public")
    for path in sorted(runner.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        relative = path.relative_to(root).as_posix()
        if relative != ENVIRONMENT_READER and GETENV.search(path.read_text(encoding="utf-8")):
            problems.append(f"{relative}: reads the environment; read the snapshot instead "
                            f"({ENVIRONMENT_READER})")
        folder = path.relative_to(runner).parts[0]
        if folder not in ALLOWED:
            problems.append(f"{relative}: folder src/vorn/runner/{folder} has no place in the layer table "
                            "of tools/check_layers.py (add it there and to ARCHITECTURE.md)")
            continue
        for included in project_includes(path):
            # The runner's headers are included by their installed path, vorn/runner/...
            parts = included.split("/")
            if parts[:2] != ["vorn", "runner"]:
                problems.append(f"{relative}: includes {included}, outside the runner")
                continue
            if is_public(included):
                continue
            target = parts[2] if len(parts) > 3 else ""
            if target == folder:
                if path.suffix == ".h":
                    headers.setdefault(relative, set()).add("/".join(parts[1:]))
                continue
            if target not in ALLOWED[folder]:
                problems.append(f"{relative}: src/vorn/runner/{folder} may not include {included}")
    # The layout code is a user of the runner like any other: public headers and its own files.
    crates = root / "crates"
    for path in sorted(crates.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for included in project_includes(path):
            if not (included.startswith("crates/") or is_public(included)):
                problems.append(f"{path.relative_to(root).as_posix()}: includes {included}, "
                                "which is neither the layout code's own nor a public header")
    cycle = find_cycle(headers)
    if cycle:
        problems.append("headers include each other in a circle: " + " -> ".join(cycle))
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"layering holds for {len(list(runner.rglob('*.[ch]*')))} files under src/vorn/runner/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
