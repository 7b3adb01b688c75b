#!/usr/bin/env bash
# Compares the library's exported (defined, dynamic) symbols with the checked-in list.
# Usage: check_exports.sh LIBRARY EXPECTED_LIST [NM] (the target's nm when cross-building)
set -euo pipefail
library=$1
expected=$2
nm=${3:-nm}
actual=$("$nm" -D --defined-only "$library" | awk '{ print $NF }' | sed 's/@.*//' | sort -u)
wanted=$(sort -u "$expected")
added=$(comm -13 <(echo "$wanted") <(echo "$actual"))
missing=$(comm -23 <(echo "$wanted") <(echo "$actual"))
status=0
if [ -n "$added" ]; then
  echo "exported but not in $(basename "$expected"):"; echo "$added" | sed 's/^/  /'; status=1
fi
if [ -n "$missing" ]; then
  echo "in $(basename "$expected") but not exported:"; echo "$missing" | sed 's/^/  /'; status=1
fi
[ $status -eq 0 ] && echo "exports match: $(echo "$actual" | tr '\n' ' ')"
exit $status
