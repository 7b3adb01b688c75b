#!/usr/bin/env python3
"""The public header's text against two rules that review alone does not keep.

- A figure measured on a machine belongs in docs/benchmark.md, never in the header: every
  quantity with a unit of time, rate or share that the header's comments give must be one of the
  bounds the code keeps as a constant (ALLOWED), and no number is "about" anything.
- Each entry point's comment ends with "Since X.Y.Z.", the version src/abi/entry_points.txt lists
  for it.

Usage: check_header_text.py HEADER ENTRY_POINT_LIST
"""

import re
import sys

# The bounds the code keeps, each as the header states it: the catch-up window's floor and the
# copy's retries (1 ms), the cap's charge and the unload's margin (10 ms), the cap's window
# (100 ms) and the unload's wait for waiters (1 s).
ALLOWED = {"1 ms", "10 ms", "100 ms", "1 s"}

QUANTITY = re.compile(
    r"\b(\d+(?:[.,]\d+)?(?:\s*(?:to|-)\s*\d+(?:[.,]\d+)?)?)\s*"
    r"(ns|us|µs|ms|s|blocks/s|%)(?![\w/])"
)
APPROXIMATE = re.compile(r"\babout\s+\d")


def comments(text):
    return re.findall(r"/\*.*?\*/", text, re.DOTALL)


def figure_faults(text):
    faults = []
    for comment in comments(text):
        flat = " ".join(comment.split())
        for number, unit in QUANTITY.findall(flat):
            quantity = f"{number} {unit}"
            if quantity not in ALLOWED:
                faults.append(f"a figure that is not one of the code's bounds: '{quantity}'")
        for match in APPROXIMATE.finditer(flat):
            faults.append(f"an approximate figure: '{flat[match.start():match.end() + 12]}...'")
    return faults


def version_faults(text, listed):
    faults = []
    declaration = re.compile(r"(/\*(?:(?!\*/).)*\*/)\s*SINEBLOCKS_API[^;(]*?\b(\w+)\(", re.DOTALL)
    declared = {}
    for comment, name in declaration.findall(text):
        since = re.search(r"Since (\d+\.\d+\.\d+)\.\s*\*/$", " ".join(comment.split()))
        declared[name] = since.group(1) if since else None
    for name, version in listed.items():
        if name not in declared:
            faults.append(f"{name}: listed, but no commented declaration found")
        elif declared[name] != version:
            faults.append(f"{name}: its comment ends with Since {declared[name]}, the list says {version}")
    return faults


def main(header_path, list_path):
    with open(header_path, encoding="utf-8") as header:
        text = header.read()
    listed = {}
    with open(list_path, encoding="utf-8") as entry_points:
        for line in entry_points:
            if line.strip() and not line.startswith("#"):
                name, _, version = line.split()
                listed[name] = version
    faults = figure_faults(text) + version_faults(text, listed)
    for fault in faults:
        print(f"{header_path}: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
