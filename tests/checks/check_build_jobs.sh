#!/usr/bin/env bash
# One variable caps the jobs: scripts/jobs.sh gives CMAKE_BUILD_PARALLEL_LEVEL when it is set and
# nproc when not, and refuses what is not a number; the mutations' check takes the same variable,
# else half the processors; no script counts the processors itself or gives a build or ctest a
# count of its own; and no document's command gives a bare -j, which under Make means no limit.
# Usage: check_build_jobs.sh SOURCE_DIR
set -uo pipefail
source=$1
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

# ENVIRONMENT...: the scripts' jobs, and the mutations' default, in that environment.
scripts_jobs() { env "$@" bash -c 'source "$0/scripts/jobs.sh" && echo "$jobs"' "$source" 2>&1; }
mutations_jobs() {
  (cd "$source/tests/model" &&
    env "$@" python3 -c 'import mutate_protocol; print(mutate_protocol.default_jobs())' 2>&1)
}
half=$(($(nproc) / 2))
[ "$(scripts_jobs -u CMAKE_BUILD_PARALLEL_LEVEL)" = "$(nproc)" ] ||
  fail "unset, the scripts' jobs are $(scripts_jobs -u CMAKE_BUILD_PARALLEL_LEVEL), not nproc"
[ "$(mutations_jobs -u CMAKE_BUILD_PARALLEL_LEVEL)" = "$((half > 0 ? half : 1))" ] ||
  fail "unset, the mutations' jobs are $(mutations_jobs -u CMAKE_BUILD_PARALLEL_LEVEL)"
for kind in scripts mutations; do
  given=$("${kind}_jobs" CMAKE_BUILD_PARALLEL_LEVEL=3)
  [ "$given" = 3 ] || fail "CMAKE_BUILD_PARALLEL_LEVEL=3 gives the $kind $given"
  refused=$("${kind}_jobs" CMAKE_BUILD_PARALLEL_LEVEL=many)
  grep -q 'not a number of jobs' <<<"$refused" ||
    fail "the $kind take CMAKE_BUILD_PARALLEL_LEVEL=many: $refused"
done

# What the scripts run: a build or ctest with a -j of anything but "$jobs" ignores the variable.
own=$(grep -nE -- '-j +([^" ]|"[^$])|nproc' "$source"/scripts/*.sh "$source"/tests/packaging/*.sh |
  grep -v '^[^:]*/scripts/jobs\.sh:' || true)
[ -z "$own" ] || fail "jobs counted apart from scripts/jobs.sh: $own"
# A -j (or --parallel) followed by nothing, a command separator or another option.
bare=$(grep -nE -- '(-j|--parallel)( *$| +(&&|;|\||-))' "$source"/*.md "$source"/docs/*.md \
  "$source"/python/*.md || true)
[ -z "$bare" ] || fail "a document's command has an unbounded -j: $bare"
[ $failures -eq 0 ] || exit 1
echo "build jobs: one variable, passed on, no unbounded -j"
