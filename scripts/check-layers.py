#!/usr/bin/env python3
"""Fails when a folder under src/ includes a header from a folder above it in the stack.

The stack, bottom to top: lib, platform, store, steam and titles (side by side), app,
commands. A file may include headers of its own folder and of lower ranks only; shell/
and tools/ sit on top and are not checked.
"""

import pathlib
import re
import sys

RANK = {"lib": 0, "platform": 1, "store": 2, "steam": 3, "titles": 3, "app": 4, "commands": 5}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"')


def main() -> int:
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".hpp"):
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in RANK:
            problems.append(f"src/{path.relative_to(src)}: folder '{folder}' has no place in the stack")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or match.group(1) not in RANK:
                continue
            target = match.group(1)
            if target != folder and RANK[target] >= RANK[folder]:
                problems.append(
                    f"src/{path.relative_to(src)}:{number}: '{folder}' includes '{match.group(0).strip()}',"
                    f" which is not below it")
    for problem in problems:
        print(problem)
    if problems:
        print(f"layers: {len(problems)} include(s) against the stack "
              "lib < platform < store < steam, titles < app < commands")
        return 1
    print("layers: every include under src/ points down the stack")
    return 0


if __name__ == "__main__":
    sys.exit(main())
