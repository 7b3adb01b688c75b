#!/usr/bin/env python3
"""Single-site mutations of the protocol code, each built into the models and run against them.

For each mutation, builds the models with it and checks that exactly the models recorded for it
below fail; exits 1 when one survives, is caught by other models than recorded, does not build, or
no longer applies (its text is not in its file exactly once: the code has changed, and the
mutation must follow it). A mutation the models do not catch is a fault nothing would see; a stale
record would let a model stop catching one unseen. The source tree is copied, never edited in
place; every mutation is a rebuild of the models (some seconds each), so this runs by hand
(ctest -L mutation), not in CI. docs/protocol.md's table of mutations is this one's (checked by
--check-doc).

    mutate_protocol.py [--source DIR] [--jobs N] [NAME...]  # all mutations, or the ones named
    mutate_protocol.py --table                              # the table, as docs/protocol.md has it
    mutate_protocol.py --check-doc FILE                     # exit 1 unless FILE has that table
"""

import argparse
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

RESET_WORD = """  A::store(publication, next_version(A::load(publication, std::memory_order_relaxed)),
           std::memory_order_release);
"""
RESET_INDEX = "A::store(record.current_block, int32_t{1}, std::memory_order_release);"
BLOCK_LOAD = "      A::load_block(staged, record.blocks[block]);\n"
REREAD = "      if (A::load(publication, std::memory_order_relaxed) == before) {\n"

# name: (file under src/, text, replacement, the models that fail on it)
MUTATIONS = {
    "reset: fill_count store relaxed": (
        "protocol/publication_protocol.hpp",
        "A::store(record.fill_count, int32_t{0}, std::memory_order_release);",
        "A::store(record.fill_count, int32_t{0}, std::memory_order_relaxed);",
        ("restart_odd", "restart_even"),
    ),
    "reset: current_block store relaxed": (
        "protocol/publication_protocol.hpp",
        RESET_INDEX,
        "A::store(record.current_block, int32_t{1}, std::memory_order_relaxed);",
        ("restart_odd",),
    ),
    "reset: the word's store after the counters": (
        "protocol/publication_protocol.hpp",
        RESET_WORD + "  A::store(record.fill_count, int32_t{0}, std::memory_order_release);\n  "
        + RESET_INDEX,
        "  A::store(record.fill_count, int32_t{0}, std::memory_order_release);\n  " + RESET_INDEX
        + "\n" + RESET_WORD,
        ("restart_odd", "restart_even"),
    ),
    "reset: the word's store dropped": (
        "protocol/publication_protocol.hpp",
        RESET_WORD,
        "  (void)publication;\n",
        ("restart_odd", "restart_even"),
    ),
    "publication: IN_FLIGHT never cleared": (
        "protocol/publication_protocol.hpp",
        "A::store(publication, version | HAS_BLOCK | latest_bit(next) | labelled,",
        "A::store(publication, version | IN_FLIGHT | HAS_BLOCK | latest_bit(next) | labelled,",
        ("refill", "host_write", "restart_odd", "restart_even", "stop"),
    ),
    "publication: the published count's store relaxed": (
        "protocol/publication_protocol.hpp",
        "  A::store(s.published_count, count, std::memory_order_release);\n  A::store(publication,",
        "  A::store(s.published_count, count, std::memory_order_relaxed);\n  A::store(publication,",
        ("copy", "overtaken_copy", "jump", "refill", "restart_odd", "restart_even"),
    ),
    "jump: an even jump published": (
        "protocol/publication_protocol.hpp",
        "return (newest_due - last) % 2 == 1 ? newest_due : newest_due - 1;",
        "return newest_due;",
        ("jump",),
    ),
    "copy: the block load's fence dropped": (
        "protocol/block_load.hpp",
        "  A::fence(std::memory_order_acquire);\n",
        "",
        ("host_write",),
    ),
    "copy: the word re-read before the block load": (
        "protocol/publication_protocol.hpp",
        BLOCK_LOAD + REREAD,
        "      const bool unchanged = A::load(publication, std::memory_order_relaxed) == before;\n"
        + BLOCK_LOAD + "      if (unchanged) {\n",
        ("copy", "overtaken_copy", "jump", "host_write", "restart_odd", "restart_even"),
    ),
    "copy: out written before the word's re-read": (
        "protocol/publication_protocol.hpp",
        BLOCK_LOAD,
        BLOCK_LOAD + "      std::copy(staged.begin(), staged.end(), out.begin());\n",
        ("overtaken_copy",),
    ),
    "copy: the fill mark ignored": (
        "protocol/publication_protocol.hpp",
        "const bool being_refilled = (before & FILLING) != 0 && target_block(before) == block;",
        "const bool being_refilled = false;",
        ("host_write",),
    ),
    "copy: the block named by the record's count": (
        "protocol/publication_protocol.hpp",
        "const uint32_t block = latest_block(before);",
        "const uint32_t block ="
        " block_completed_at(A::load(record.fill_count, std::memory_order_acquire));",
        ("host_write",),
    ),
    "refill: published as the block first begun": (
        "protocol/run_protocol.hpp",
        "    n = newer;\n",
        "",
        ("refill",),
    ),
    "worker: notify_waiters dropped from produce_blocks": (
        "protocol/run_protocol.hpp",
        "    notify_waiters<A>(s);\n",
        "",
        ("waiting",),
    ),
    "stop: the run generation not moved in end_run": (
        "protocol/run_protocol.hpp",
        "  A::fetch_add(s.run, uint32_t{1}, std::memory_order_seq_cst);\n",
        "",
        ("run_ends_waits",),
    ),
    "wakeups: the move made relaxed": (
        "protocol/waiting_protocol.hpp",
        "A::fetch_add(s.wakeups, uint32_t{1}, std::memory_order_release);",
        "A::fetch_add(s.wakeups, uint32_t{1}, std::memory_order_relaxed);",
        ("waiting",),
    ),
    "wakeups: the waiter's read made relaxed": (
        "protocol/waiting_protocol.hpp",
        "const uint32_t wakeups = A::load(s.wakeups, std::memory_order_acquire);",
        "const uint32_t wakeups = A::load(s.wakeups, std::memory_order_relaxed);",
        ("waiting",),
    ),
    "wait: the generation not checked": (
        "protocol/waiting_protocol.hpp",
        "        A::load(s.run, std::memory_order_seq_cst) != run || limit.expired()) {",
        "        limit.expired()) {\n      (void)run;",
        ("run_ends_waits",),
    ),
}


# The document's table lies between these lines.
TABLE_BEGIN = "<!-- mutations: from tests/model/mutate_protocol.py --table -->"
TABLE_END = "<!-- end of mutations -->"


def table():
    rows = ["| Mutation | In `src/` | Caught by |", "|---|---|---|"]
    for name, (file, _, _, caught) in MUTATIONS.items():
        rows.append(f"| {name} | `{file}` | {', '.join(f'`{m}`' for m in caught)} |")
    return "\n".join(rows)


def check_doc(document):
    text = Path(document).read_text()
    found = re.search(re.escape(TABLE_BEGIN) + r"\n\n(.*?)\n\n" + re.escape(TABLE_END), text, re.S)
    if found is None:
        sys.exit(f"{document}: no table between {TABLE_BEGIN} and {TABLE_END}")
    if found.group(1) != table():
        sys.exit(f"{document}: its table of mutations differs from"
                 f" tests/model/mutate_protocol.py's; it should read:\n{table()}")
    print(f"{document}: the table of mutations matches")


def run(command, **options):
    """The command's result, its errors merged into its output so that they show in place."""
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          **options)


def prepare(source, work, cmake):
    """A copy of the tree and its own configured build, for one mutation at a time."""
    slot = Path(tempfile.mkdtemp(dir=work))
    tree, build = slot / "tree", slot / "build"
    shutil.copytree(source, tree, ignore=shutil.ignore_patterns("build", "dist", ".git"))
    configured = run([cmake, "-S", str(tree), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                      "-DSINEBLOCKS_BUILD_TESTS=ON", "-DSINEBLOCKS_CONSUMER_TESTS=OFF"])
    if configured.returncode != 0:
        sys.exit(f"configuring a copy of {source} failed:\n{configured.stdout}")
    return tree, build


def failures(slot, cmake, name):
    """The models that fail with the mutation applied, or a message saying why none could run."""
    tree, build = slot
    file, text, replacement, _ = MUTATIONS[name]
    path = tree / "src" / file
    original = path.read_text()
    path.write_text(original.replace(text, replacement, 1))
    try:
        # One job each: the mutations built at once are the jobs.
        built = run([cmake, "--build", str(build), "--parallel", "1", "--target",
                     "sineblocks_models_none"])
    finally:
        path.write_text(original)
    if built.returncode != 0:
        return f"DOES NOT BUILD\n{built.stdout[-2000:]}"
    binary = build / "tests" / "model" / "sineblocks_models_none"
    try:
        # Every model runs; the binary names those that failed.
        ran = run([str(binary), "--all"], timeout=600)
    except subprocess.TimeoutExpired:
        return "the models did not finish in 600 s"
    summary = re.search(r"^failed: (.*); expected:", ran.stdout, re.M)
    if summary is None:
        return f"the models stopped before their summary\n{ran.stdout[-2000:]}"
    return [] if summary.group(1) == "none" else summary.group(1).split(",")


def default_jobs():
    """CMAKE_BUILD_PARALLEL_LEVEL when it is set, which caps every build of the project; else half
    the processors this process may run on."""
    level = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL")
    if not level:
        return max(1, len(os.sched_getaffinity(0)) // 2)
    if not level.isdigit() or int(level) < 1:
        sys.exit(f"CMAKE_BUILD_PARALLEL_LEVEL={level} is not a number of jobs")
    return int(level)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("names", nargs="*", metavar="NAME", help="mutations to run (all if none)")
    parser.add_argument("--source", type=Path, default=Path(__file__).resolve().parents[2],
                        help="the source tree to mutate copies of (this script's)")
    parser.add_argument("--jobs", type=int,
                        help="mutations built and run at once (CMAKE_BUILD_PARALLEL_LEVEL, else"
                        " half the processors)")
    parser.add_argument("--cmake", default="cmake", help="the cmake to configure and build with")
    parser.add_argument("--table", action="store_true", help="print the table of mutations")
    parser.add_argument("--check-doc", metavar="FILE", help="check FILE's table of mutations")
    args = parser.parse_args()
    if args.table:
        print(table())
        return
    if args.check_doc:
        check_doc(args.check_doc)
        return
    unknown = [name for name in args.names if name not in MUTATIONS]
    if unknown:
        sys.exit(f"no mutation {', '.join(unknown)}; there are: {', '.join(MUTATIONS)}")

    problems = []
    chosen = []
    for name in args.names or MUTATIONS:
        file = MUTATIONS[name][0]
        sites = (args.source / "src" / file).read_text().count(MUTATIONS[name][1])
        if sites == 1:
            chosen.append(name)
            continue
        where = "is not in" if sites == 0 else f"is {sites} times in"
        problems.append(f"{name}: NO LONGER APPLIES: its text {where} src/{file} (a mutation names"
                        " one site); update the mutation in tests/model/mutate_protocol.py")
        print(problems[-1], flush=True)

    jobs = args.jobs or default_jobs()
    with tempfile.TemporaryDirectory() as work, ThreadPoolExecutor(jobs) as pool:
        slots = queue.Queue()
        for slot in pool.map(lambda _: prepare(args.source, work, args.cmake),
                             range(min(jobs, len(chosen)))):
            slots.put(slot)

        def attempt(name):
            slot = slots.get()
            try:
                return failures(slot, args.cmake, name)
            finally:
                slots.put(slot)

        for name, failed in zip(chosen, pool.map(attempt, chosen)):
            recorded = MUTATIONS[name][3]
            if isinstance(failed, str):
                problems.append(f"{name}: {failed}")
            elif not failed:
                problems.append(f"{name}: SURVIVED (recorded as caught by {', '.join(recorded)})")
            elif set(failed) != set(recorded):
                problems.append(f"{name}: caught by {', '.join(failed)}, but recorded as caught"
                                f" by {', '.join(recorded)}; update tests/model/mutate_protocol.py"
                                " and docs/protocol.md (--table) if that is right")
            else:
                print(f"{name}: {', '.join(failed)}", flush=True)
                continue
            print(problems[-1], flush=True)

    if problems:
        sys.exit(f"{len(problems)} of {len(args.names or MUTATIONS)} mutations failed the check")


if __name__ == "__main__":
    main()
