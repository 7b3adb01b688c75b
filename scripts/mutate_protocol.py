#!/usr/bin/env python3
"""Single-site mutations of the protocol code, each built into the models and run against them.

Prints, for each mutation, the models that failed on it, or SURVIVED when none did. Run by hand,
not in CI: every mutation is a rebuild of the models (some seconds each). The source tree is
copied, never edited in place.

    python3 scripts/mutate_protocol.py [NAME...]     # all mutations, or the ones named
"""

import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MODELS = ["publication", "copy", "host_write", "restart_odd", "restart_even", "waiting",
          "run_ends_waits", "stop"]

RESET_WORD = """  A::store(publication, next_version(A::load(publication, std::memory_order_relaxed)),
           std::memory_order_release);
"""
RESET_INDEX = "A::store(record.current_block, int32_t{1}, std::memory_order_release);"

# name: (file under src/, text, replacement)
MUTATIONS = {
    "reset: fill_count store relaxed": (
        "protocol/publication_protocol.hpp",
        "A::store(record.fill_count, int32_t{0}, std::memory_order_release);",
        "A::store(record.fill_count, int32_t{0}, std::memory_order_relaxed);",
    ),
    "reset: current_block store relaxed": (
        "protocol/publication_protocol.hpp",
        RESET_INDEX,
        "A::store(record.current_block, int32_t{1}, std::memory_order_relaxed);",
    ),
    "reset: the word's store after the counters": (
        "protocol/publication_protocol.hpp",
        RESET_WORD + "  A::store(record.fill_count, int32_t{0}, std::memory_order_release);\n  "
        + RESET_INDEX,
        "  A::store(record.fill_count, int32_t{0}, std::memory_order_release);\n  " + RESET_INDEX
        + "\n" + RESET_WORD,
    ),
    "reset: the word's store dropped": (
        "protocol/publication_protocol.hpp",
        RESET_WORD,
        "  (void)publication;\n",
    ),
    "publication: IN_FLIGHT never cleared": (
        "protocol/publication_protocol.hpp",
        "A::store(publication, version | HAS_BLOCK, std::memory_order_release);",
        "A::store(publication, version | IN_FLIGHT | HAS_BLOCK, std::memory_order_release);",
    ),
    "copy: the fill mark ignored": (
        "protocol/publication_protocol.hpp",
        "const bool being_filled = (before & FILLING) != 0 && target_block(before) == block;",
        "const bool being_filled = false;",
    ),
    "worker: notify_waiters dropped from run_worker": (
        "protocol/run_protocol.hpp",
        "    notify_waiters<A>(s);\n",
        "",
    ),
    "stop: the run generation not moved in end_run": (
        "protocol/run_protocol.hpp",
        "  A::fetch_add(s.run, uint32_t{1}, std::memory_order_seq_cst);\n",
        "",
    ),
    "wakeups: the move made relaxed": (
        "protocol/waiting_protocol.hpp",
        "A::fetch_add(s.wakeups, uint32_t{1}, std::memory_order_release);",
        "A::fetch_add(s.wakeups, uint32_t{1}, std::memory_order_relaxed);",
    ),
    "wakeups: the waiter's read made relaxed": (
        "protocol/waiting_protocol.hpp",
        "const uint32_t wakeups = A::load(s.wakeups, std::memory_order_acquire);",
        "const uint32_t wakeups = A::load(s.wakeups, std::memory_order_relaxed);",
    ),
    "wait: the generation not checked": (
        "protocol/waiting_protocol.hpp",
        "        A::load(s.run, std::memory_order_seq_cst) != run || limit.expired()) {",
        "        limit.expired()) {\n      (void)run;",
    ),
}


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def main(names):
    chosen = names or list(MUTATIONS)
    with tempfile.TemporaryDirectory() as work:
        tree = Path(work) / "tree"
        shutil.copytree(ROOT, tree, ignore=shutil.ignore_patterns("build", "dist", ".git"))
        build = Path(work) / "build"
        configured = run(["cmake", "-S", str(tree), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                          "-DSINEBLOCKS_CONSUMER_TESTS=OFF", "-DSINEBLOCKS_BUILD_BENCHMARKS=OFF"])
        if configured.returncode != 0:
            sys.exit(configured.stderr)
        for name in chosen:
            file, text, replacement = MUTATIONS[name]
            path = tree / "src" / file
            original = (ROOT / "src" / file).read_text()
            if text not in original:
                print(f"{name}: NOT APPLIED (the code has changed)")
                continue
            path.write_text(original.replace(text, replacement, 1))
            built = run(["cmake", "--build", str(build), "--target", "sineblocks_models_none", "-j"])
            path.write_text(original)
            if built.returncode != 0:
                print(f"{name}: DOES NOT BUILD\n{built.stdout[-2000:]}")
                continue
            binary = build / "tests" / "model" / "sineblocks_models_none"
            failed = [m for m in MODELS if run([str(binary), m], timeout=600).returncode != 0]
            print(f"{name}: {', '.join(failed) if failed else 'SURVIVED'}", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
