#!/usr/bin/env bash
# Checks the DLL's PE tables: the export table holds exactly the listed plain names; the imports
# are only DLLs that every Windows has (no libgcc, libstdc++ or winpthreads DLL); the only
# resource is the manifest (type 24, ID 2), requesting asInvoker.
# Usage: check_pe.sh DLL EXPECTED_EXPORTS OBJDUMP
set -euo pipefail
dll=$1
expected=$2
objdump=$3
tables=$("$objdump" -p "$dll")
status=0
fail() { echo "FAIL: $1"; status=1; }

exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && NF == 0 { on = 0 }
  on { print $NF }' <<<"$tables" | sort)
[ "$exports" = "$(sort "$expected")" ] ||
  fail "exports differ from $(basename "$expected"): $(diff <(sort "$expected") <(echo "$exports") | grep '^[<>]' | tr '\n' ' ')"

allowed='^(kernel32|msvcrt|winmm|api-ms-win-core-synch-l1-2-0)\.dll$'
while read -r imported; do
  grep -qiE "$allowed" <<<"$imported" || fail "imports $imported"
done < <(awk '/DLL Name:/ { print $3 }' <<<"$tables")

resources=$(awk '/The .rsrc Resource Directory section/ { on = 1 } on && /Entry:/' <<<"$tables")
[ "$(grep -cE '^[0-9a-f]+  ? ? ?Entry: ID: 0x000018' <<<"$resources")" -eq 1 ] &&
  [ "$(grep -cE 'Entry: ID: 0x000002,' <<<"$resources")" -eq 1 ] &&
  [ "$(wc -l <<<"$resources")" -eq 3 ] || fail "resources are not just the manifest: $resources"
text=$(strings -a "$dll")
grep -q 'requestedExecutionLevel level="asInvoker"' <<<"$text" || fail "manifest lacks asInvoker"

[ $status -eq 0 ] && echo "PE tables ok: exports $(echo "$exports" | tr '\n' ' ')"
exit $status
