#!/usr/bin/env bash
# How often an unload with threads asleep in wait_fill_count, or forking, crashes in the unmapped
# library on loaded cores, and how long the dlclose takes (docs/protocol.md quotes it). ROUNDS
# unloads, each in a child of its own, in each case: 8 waiters on two cores under stress-ng
# --cpu 16; 32 waiters and 8 busy threads of the host there; one waiter on one core under
# stress-ng --cpu 8; a thread forking beside 0, 1 and 4 waiters on two idle cores, and under
# stress-ng --cpu 4 there.
# Usage: bash bench/probes/unload_probe.sh [LIBRARY [ROUNDS]] (build/release's library, 100 rounds).
# CORES (two, 0,1 unless set) and CORE (one, 0) choose the cores; other work there skews it.
set -euo pipefail
cd "$(dirname "$0")/../.."
library=${1:-build/release/libsineblocks.so}
rounds=${2:-100}
mkdir -p build
c++ -std=c++20 -O2 -Wall -Wextra -Werror -Iinclude bench/probes/unload_probe.cpp \
  -o build/unload_probe -pthread -ldl

stress=
trap '[ -z "$stress" ] || kill "$stress"' EXIT
loaded() { # cores, stressors, waiters, busy threads[, forking threads]
  taskset -c "$1" stress-ng --cpu "$2" --quiet &
  stress=$!
  sleep 2 # until every stressor runs
  echo -n "cores $1 under stress-ng --cpu $2: "
  taskset -c "$1" build/unload_probe "$library" "$3" "$4" "$rounds" "${5:-0}"
  kill "$stress"
  wait "$stress" || true
  stress=
}
loaded "${CORES:-0,1}" 16 8 0
loaded "${CORES:-0,1}" 16 32 8
loaded "${CORE:-0}" 8 1 0
for waiters in 0 1 4; do
  echo -n "cores ${CORES:-0,1} idle: "
  taskset -c "${CORES:-0,1}" build/unload_probe "$library" "$waiters" 0 "$rounds" 1
  loaded "${CORES:-0,1}" 4 "$waiters" 0 1
done
