#!/usr/bin/env bash
# Checks how the library was linked: immediate binding (the worker must never enter lazy binding,
# whose lock dlclose holds while joining it), full RELRO, a non-executable stack, a stack
# protector, and no GNU unique symbols (which would keep the library loaded after dlclose).
set -euo pipefail
library=$1
status=0
fail() { echo "FAIL: $1"; status=1; }
dynamic=$(readelf -dW "$library")
segments=$(readelf -lW "$library")
symbols=$(readelf -sW "$library")
grep -q 'BIND_NOW\|Flags:.*NOW' <<<"$dynamic" || fail "not linked with -z now"
grep -q 'GNU_RELRO' <<<"$segments" || fail "no RELRO segment"
grep -E 'GNU_STACK' <<<"$segments" | grep -q 'RWE' && fail "executable stack"
grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector"
grep -q 'UNIQUE' <<<"$symbols" && fail "GNU unique symbols: $(grep UNIQUE <<<"$symbols" | awk '{print $NF}' | head -3)"
grep -q 'SONAME.*\[libsineblocks.so.1\]' <<<"$dynamic" || fail "SONAME is not libsineblocks.so.1"
[ $status -eq 0 ] && echo "hardening ok"
exit $status
