#!/usr/bin/env python3
"""docs/protocol.md's tables of the models against MODELS in tests/model/models.cpp.

The table of the models must name every model, in MODELS's order, each with its bound and its
floor (the figures measured beside them are the document's own); the table of the weakenings must
read as the models print it (--table), so that neither can go stale.

    check_models_doc.py MODELS_BINARY DOCUMENT
"""

import re
import subprocess
import sys
from pathlib import Path

MODELS_HEADER = "| Model | Promise | Bound | Asserted path taken (floor) | Time |"
TABLE_BEGIN = "<!-- weakenings: from sineblocks_models --table -->"
TABLE_END = "<!-- end of weakenings -->"


def models_output(binary, option):
    return subprocess.run([binary, option], check=True, capture_output=True, text=True).stdout


def documented_models(document, text):
    """(name, bound, floor) of each model the document's table gives, in its order.

    A row may give several models: its bound is theirs, or there is one per model; and one floor
    in parentheses per model."""
    lines = text.splitlines()
    if MODELS_HEADER not in lines:
        sys.exit(f"{document}: no table of the models (a line {MODELS_HEADER})")
    models = []
    for line in lines[lines.index(MODELS_HEADER) + 2:]:
        if not line.startswith("|"):
            break
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        names = re.findall(r"`([a-z_]+)`", cells[0])
        bounds = re.findall(r"\d+", cells[2])
        floors = re.findall(r"\(([\d,]+)\)", cells[3])
        if len(bounds) == 1:
            bounds *= len(names)
        if not names or len(bounds) != len(names) or len(floors) != len(names):
            sys.exit(f"{document}: a row of the table of the models gives {len(names)} models,"
                     f" {len(bounds)} bounds and {len(floors)} floors: {line}")
        models += [(name, int(bound), int(floor.replace(",", "")))
                   for name, bound, floor in zip(names, bounds, floors)]
    return models


def main():
    binary, document = sys.argv[1:]
    text = Path(document).read_text()
    problems = []

    listed = [(name, int(bound), int(floor))
              for name, bound, floor in map(str.split, models_output(binary, "--list").splitlines())]
    documented = documented_models(document, text)
    if documented != listed:
        problems.append("its table of the models should give, in this order, each model with its"
                        " bound and floor:\n" + "\n".join(f"  {n}: bound {b}, floor {f:,}"
                                                           for n, b, f in listed)
                        + "\nbut gives:\n" + "\n".join(f"  {n}: bound {b}, floor {f:,}"
                                                         for n, b, f in documented))

    table = models_output(binary, "--table").rstrip("\n")
    found = re.search(re.escape(TABLE_BEGIN) + r"\n\n(.*?)\n\n" + re.escape(TABLE_END), text, re.S)
    if found is None:
        problems.append(f"no table of the weakenings between {TABLE_BEGIN} and {TABLE_END}")
    elif found.group(1) != table:
        problems.append(f"its table of the weakenings should read:\n{table}")

    if problems:
        sys.exit("\n".join(f"{document}: {problem}" for problem in problems))
    print(f"{document}: the tables of the models and of the weakenings match MODELS")


if __name__ == "__main__":
    main()
