#!/usr/bin/env python3
"""Each GoogleTest suite name belongs to one test file, so that a failing case's name leads to its
file. The suites are read from the TEST, TEST_F and TEST_P lines of every C++ file under the folder.

Usage: check_suite_names.py TESTS_DIR
"""

import re
import sys
from collections import defaultdict
from pathlib import Path

SUITE = re.compile(r"^\s*TEST(?:_F|_P)?\(\s*(\w+)\s*,", re.MULTILINE)


def main():
    root = Path(sys.argv[1])
    files = defaultdict(set)
    for path in sorted(root.rglob("*.cpp")):
        for suite in SUITE.findall(path.read_text(encoding="utf-8")):
            files[suite].add(path.relative_to(root).as_posix())
    shared = {suite: sorted(paths) for suite, paths in files.items() if len(paths) > 1}
    for suite, paths in sorted(shared.items()):
        print(f"FAIL: the suite {suite} spans {', '.join(paths)}")
    if shared:
        return 1
    print(f"{len(files)} suites, each in one file")
    return 0


if __name__ == "__main__":
    sys.exit(main())
