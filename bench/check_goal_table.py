#!/usr/bin/env python3
"""docs/benchmark.md's table of the goals against the goals declared beside the benchmarks.

Each row names its lines as the benchmark prints them, with P for the argument of a goal of
several runs, and then those arguments: (P 5, 10). Every line the benchmark lists (--goals) must
be in exactly one row, each row's lines must be the benchmark's, and its goal theirs: the goal
column begins with it (a remark in parentheses may follow). The rest of a row is the document's.

    check_goal_table.py SINEBLOCKS_BENCH DOCUMENT
"""

import re
import subprocess
import sys
from pathlib import Path

HEADER = "| Line | Ours | Against | Goal |"
LINE_CELL = re.compile(r"(`[^`]+`(?:, `[^`]+`)*)(?: \(P ([\d, ]+)\))?")
GOAL_CELL = re.compile(r"([≤≥]) (\d+(?:\.\d+)?)(?: \(.*\))?")


def declared(binary):
    """{line: (relation, goal, arguments)} as the benchmark lists them."""
    listed = subprocess.run([binary, "--goals"], check=True, capture_output=True, text=True).stdout
    goals = {}
    for entry in listed.splitlines():
        line, goal, arguments = entry.split("\t")
        relation, value = goal.split(" ")
        goals[line] = ("≤" if relation == "<=" else "≥", float(value), arguments)
    return goals


def documented(document, text):
    """[(lines, relation, goal, arguments or None, row)] of the document's table."""
    rows = text.splitlines()
    if HEADER not in rows:
        sys.exit(f"{document}: no table of the goals (a line {HEADER})")
    table = []
    for row in rows[rows.index(HEADER) + 2:]:
        if not row.startswith("|"):
            break
        cells = [cell.strip() for cell in row.strip("|").split("|")]
        line_cell = LINE_CELL.fullmatch(cells[0])
        goal_cell = GOAL_CELL.fullmatch(cells[-1])
        if line_cell is None or goal_cell is None:
            sys.exit(f"{document}: a row of the table of the goals is not `LINE`, ... (P ...) |"
                     f" ... | ≤ or ≥ GOAL: {row}")
        lines = re.findall(r"`([^`]+)`", line_cell.group(1))
        table.append((lines, goal_cell.group(1), float(goal_cell.group(2)), line_cell.group(2),
                      row))
    return table


def main():
    binary, document = sys.argv[1:]
    goals = declared(binary)
    problems = []
    seen = set()
    for lines, relation, goal, arguments, row in documented(document, Path(document).read_text()):
        for line in lines:
            if line not in goals:
                problems.append(f"`{line}` is no line the benchmark prints")
                continue
            if line in seen:
                problems.append(f"`{line}` is in more than one row")
            seen.add(line)
            want_relation, want_goal, want_arguments = goals[line]
            if (relation, goal) != (want_relation, want_goal):
                problems.append(f"`{line}`: the goal is {want_relation} {want_goal:g}, not"
                                f" {relation} {goal:g}")
            if ("P" in line.split() or arguments is not None) and arguments != want_arguments:
                problems.append(f"`{line}`: its row should end (P {want_arguments}), not"
                                f" {f'(P {arguments})' if arguments else 'without them'}")
    problems += [f"`{line}` ({relation} {goal:g}) is in no row"
                 for line, (relation, goal, _) in goals.items() if line not in seen]
    if problems:
        sys.exit("\n".join(f"{document}: {problem}" for problem in problems))
    print(f"{document}: the table of the goals matches the goals of the benchmark")


if __name__ == "__main__":
    main()
