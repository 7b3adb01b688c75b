#!/usr/bin/env bash
# Checks how a program or library that users install was linked, as lintian's hardening tags do:
# immediate binding (for the library also because the worker must never enter lazy binding, whose
# lock dlclose holds while joining it), full RELRO, a non-executable stack, a stack protector, and
# the C library's fortified calls wherever it makes a call that has a fortified form. With SONAME,
# a library's own: that SONAME, and no GNU unique symbols (which would keep it loaded after
# dlclose).
# Usage: check_hardening.sh FILE [SONAME]
set -euo pipefail
file=$1
soname=${2:-}
status=0
fail() { echo "FAIL: $1"; status=1; }
dynamic=$(readelf -dW "$file")
segments=$(readelf -lW "$file")
symbols=$(readelf -sW "$file")
grep -q 'BIND_NOW\|Flags:.*NOW' <<<"$dynamic" || fail "not linked with -z now"
grep -q 'GNU_RELRO' <<<"$segments" || fail "no RELRO segment"
grep -E 'GNU_STACK' <<<"$segments" | grep -q 'RWE' && fail "executable stack"
grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector"
# The calls lintian looks for (memcpy, memset and memmove it leaves out: their fortified forms
# need a size the compiler knows, so plain calls remain in fortified code too).
fortifiable='fgets|fprintf|fread|printf|read|readlink|realpath|snprintf|sprintf|strcat|strcpy'
fortifiable+='|strncat|strncpy|vfprintf|vprintf|vsnprintf|vsprintf'
called=$(readelf --dyn-syms -W "$file" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')
plain=$(grep -xE "$fortifiable" <<<"$called" | paste -sd ' ' || true)
fortified=$(grep -E '^__[a-z_]+_chk$' <<<"$called" | grep -vx __stack_chk_fail || true)
[ -z "$plain" ] || [ -n "$fortified" ] || fail "no fortified calls, but plain $plain"
if [ -n "$soname" ]; then
  grep -q 'UNIQUE' <<<"$symbols" &&
    fail "GNU unique symbols: $(grep UNIQUE <<<"$symbols" | awk '{print $NF}' | head -3)"
  grep -qF "SONAME" <<<"$dynamic" && grep -q "SONAME.*\[$soname\]" <<<"$dynamic" ||
    fail "SONAME is not $soname"
fi
[ $status -eq 0 ] && echo "hardening ok: $(basename "$file")"
exit $status
