#!/usr/bin/env python3
"""Every fenced code block of the documents is what it claims to be.

c and cpp blocks are whole programs: each is compiled with pedantic warnings as errors (as hosts
built to ISO C and C++ are) and run with the
library's path as its argument, then with the path of a file that does not exist, which it must
refuse with its error and exit status 2 (not die of an uncaught exception). python blocks are compiled, and run with the library in
$SINEBLOCKS_LIBRARY and the source tree's module on PYTHONPATH. sh blocks get `bash -n`. A block
marked `fragment` in its info string (```c fragment) is shown only (a python one is still
compiled), as text and cmake blocks are. Any other info string fails, so that no block escapes
the checks through a spelling. Anywhere in a document, a path to the library or the monitor in a
build folder names build/main, the one the quick start builds (the presets' folders hold the
tests and the benchmark).

Usage: check_doc_examples.py --library LIBRARY --cc CC --cxx CXX DOCUMENT...
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
SHOWN = {"text", "cmake"}
DONE = {"c": "built and ran", "cpp": "built and ran", "python": "ran", "sh": "bash -n"}
FENCE = re.compile(r"^( *)(```+)(.*)$")
BUILT_ELSEWHERE = re.compile(r"\bbuild/(?:(?!main/)[^\s`/]+/)*(?:libsineblocks|sineblocks-monitor)")
# Generous: the examples take a fraction of a second; this only ends one that hangs.
RUN_TIMEOUT_S = 30


def blocks(document):
    """(line number, info string, code) of each fenced block, its fence's indent removed."""
    found, opening = [], None
    for number, line in enumerate(document.read_text(encoding="utf-8").splitlines(), 1):
        match = FENCE.match(line)
        if opening is None:
            if match:
                opening, code = (number, match.group(1), match.group(2), match.group(3)), []
        elif match and match.group(2).startswith(opening[2]) and not match.group(3).strip():
            found.append((opening[0], opening[3].strip(), "\n".join(code) + "\n"))
            opening = None
        else:
            code.append(line[len(opening[1]) :] if line.startswith(opening[1]) else line.lstrip())
    if opening is not None:
        raise SystemExit(f"{document}:{opening[0]}: the block is never closed")
    return found


def built_elsewhere(document):
    """(line number, line) of each line that looks for the library or the monitor in a build
    folder other than build/main."""
    return [(number, line) for number, line in
            enumerate(document.read_text(encoding="utf-8").splitlines(), 1)
            if BUILT_ELSEWHERE.search(line)]


def run(command, **options):
    """None when the command succeeds, else what it printed."""
    try:
        done = subprocess.run(command, capture_output=True, text=True, **options)
    except subprocess.TimeoutExpired:
        return f"still running after {RUN_TIMEOUT_S} s"
    if done.returncode != 0:
        return f"exit status {done.returncode}\n{done.stdout}{done.stderr}"
    return None


def check(language, code, folder, tools):
    """None when the whole program or script is right, else why not."""
    if language == "sh":
        return run(["bash", "-n"], input=code)
    if language == "python":
        env = dict(os.environ, PYTHONPATH=str(SOURCE / "python"),
                   SINEBLOCKS_LIBRARY=tools.library, PYTHONDONTWRITEBYTECODE="1")
        return run([sys.executable, "-c", code], env=env, timeout=RUN_TIMEOUT_S)
    source = folder / f"example.{language}"
    source.write_text(code, encoding="utf-8")
    compiler, standard = (tools.cc, "c11") if language == "c" else (tools.cxx, "c++17")
    program = folder / "example"
    failed = run([compiler, f"-std={standard}", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                  f"-I{SOURCE / 'include'}", str(source), "-o", str(program), "-ldl"])
    if failed:
        return f"does not compile: {failed}"
    failed = run([str(program), tools.library], timeout=RUN_TIMEOUT_S)
    if failed:
        return failed
    missing = str(folder / "missing" / "libsineblocks.so.1")
    try:
        done = subprocess.run([str(program), missing], capture_output=True, text=True,
                              timeout=RUN_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        return f"without a library: still running after {RUN_TIMEOUT_S} s"
    if done.returncode != 2 or "missing" not in done.stderr:
        return (f"without a library: exit status {done.returncode}, not 2 with the error on "
                f"standard error\n{done.stdout}{done.stderr}")
    return None


def verdict(info, code, folder, tools):
    """(ok, what to print) for one block."""
    language, *marks = info.split() or [""]
    if language not in DONE.keys() | SHOWN or marks not in ([], ["fragment"]):
        return False, (f"info string '{info}': say c, cpp, python, sh, text or cmake, and "
                       "`fragment` after it for a block that is not whole")
    if language == "python":
        try:
            compile(code, "<block>", "exec")
        except SyntaxError as error:
            return False, f"does not compile: {error}"
    if language in SHOWN or marks:
        return True, "compiled" if language == "python" else "shown only"
    problem = check(language, code, folder, tools)
    return problem is None, problem or DONE[language]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", required=True)
    parser.add_argument("--cc", required=True)
    parser.add_argument("--cxx", required=True)
    parser.add_argument("documents", nargs="+", type=Path)
    tools = parser.parse_args()
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        for document in tools.documents:
            for number, line in built_elsewhere(document):
                failures += 1
                print(f"FAIL: {os.path.relpath(document, SOURCE)}:{number}: the library and the "
                      f"monitor are in build/main: {line.strip()}")
            for number, info, code in blocks(document):
                ok, said = verdict(info, code, Path(scratch), tools)
                failures += not ok
                where = f"{os.path.relpath(document, SOURCE)}:{number} ({info or 'no info string'})"
                print(f"{'ok' if ok else 'FAIL'}: {where}: {said.rstrip()}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
