# shellcheck shell=bash
# The number of jobs with which the scripts build and test, sourced by each:
# CMAKE_BUILD_PARALLEL_LEVEL when it is set (the variable cmake --build reads by itself; the -j a
# script gives would override it, so the scripts pass it on), else every processor this process
# may run on (nproc).
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL is not a number of jobs" >&2
  exit 2
fi
