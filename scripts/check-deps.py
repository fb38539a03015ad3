#!/usr/bin/env python3
"""Checks that every #include "folder/..." in src/ follows the table in src/DEPS.

Prints one line per include that goes where its folder may not (file:line and the rule) and
exits 1; also fails when the table itself has a cycle or a folder of src/ is missing from it.
Usage: scripts/check-deps.py [repository root]
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/')


def read_rules(path):
    rules = {}
    for number, line in enumerate(path.read_text().splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        folder, sep, allowed = line.partition(":")
        if not sep or not folder.strip():
            sys.exit(f"{path}:{number}: expected 'folder: allowed folders'")
        rules[folder.strip()] = set(allowed.split())
    return rules


def find_cycle(rules):
    state = {}

    def visit(folder, trail):
        state[folder] = "open"
        for below in sorted(rules.get(folder, ())):
            if state.get(below) == "open":
                return trail + [folder, below]
            if below not in state:
                found = visit(below, trail + [folder])
                if found:
                    return found
        state[folder] = "done"
        return None

    for folder in sorted(rules):
        if folder not in state:
            found = visit(folder, [])
            if found:
                return found
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    src = root / "src"
    rules = read_rules(src / "DEPS")
    problems = []
    cycle = find_cycle(rules)
    if cycle:
        problems.append("src/DEPS: the table has a cycle: " + " -> ".join(cycle))
    for folder in sorted(p.name for p in src.iterdir() if p.is_dir()):
        if folder not in rules:
            problems.append(f"src/DEPS: folder src/{folder} has no rule")
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".in") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        allowed = rules.get(folder, set()) | {folder}
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if match and (src / match.group(1)).is_dir() and match.group(1) not in allowed:
                problems.append(
                    f"{path.relative_to(root)}:{number}: {folder} may not include "
                    f"{match.group(1)}/ (src/DEPS allows: {' '.join(sorted(allowed - {folder})) or 'nothing'})")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
