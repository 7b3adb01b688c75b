#!/usr/bin/env bash
# Every C and C++ source of the project is formatted as .clang-format says.
# Usage: check_format.sh SOURCE_DIR
set -euo pipefail
cd "$1"
mapfile -t files < <(find include src tests monitor bench examples -type f \
  \( -name '*.c' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \) | sort)
clang-format --dry-run -Werror "${files[@]}"
echo "${#files[@]} files formatted"
