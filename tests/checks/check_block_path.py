#!/usr/bin/env python3
"""docs/protocol.md's numbered path of one block against the code: each step names symbols and
the files that hold them (in backticks), and every symbol of a step must appear in one of that
step's files, so that a rename or a move that leaves the map behind fails here.

Usage: check_block_path.py SOURCE_ROOT
"""

import re
import sys
from pathlib import Path

SECTION = "## The path of one block"
FILE = re.compile(r"^(src|include)/[\w/]+\.(cpp|hpp|h)$")


def steps(text):
    section = text.split(SECTION, 1)[1].split("\n## ", 1)[0]
    current = None
    for line in section.splitlines():
        numbered = re.match(r"^(\d+)\. (.*)", line)
        if numbered:
            current = [numbered.group(1), numbered.group(2)]
            yield current
        elif current is not None and line.startswith("   "):
            current[1] += " " + line.strip()


def main(root):
    root = Path(root)
    faults = []
    found = list(steps((root / "docs" / "protocol.md").read_text(encoding="utf-8")))
    if not found:
        faults.append("no numbered step under " + SECTION)
    for number, text in found:
        names = re.findall(r"`([^`]+)`", text)
        files = [name for name in names if FILE.match(name)]
        if not files:
            faults.append(f"step {number}: names no file")
            continue
        missing = [name for name in files if not (root / name).is_file()]
        faults += [f"step {number}: no file {name}" for name in missing]
        sources = "".join((root / name).read_text(encoding="utf-8") for name in files
                          if name not in missing)
        for name in names:
            if name in files:
                continue
            symbol = name.split("::")[-1]
            if not re.search(rf"\b{re.escape(symbol)}\b", sources):
                faults.append(f"step {number}: `{name}` is in none of {', '.join(files)}")
    for fault in faults:
        print(f"docs/protocol.md: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
