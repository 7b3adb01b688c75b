#!/usr/bin/env bash
# The public header as MSVC hosts compile it, emulated by clang in MSVC mode (no __GNUC__, MSVC's
# layout rules): 32-bit and 64-bit, as C and as C++, with the record's layout checks passing.
# Usage: check_msvc_header.sh INCLUDE_DIR [CLANG]
set -euo pipefail
include=$1
clang=${2:-clang}
status=0
for target in i686-pc-windows-msvc x86_64-pc-windows-msvc; do
  for language in c c++; do
    if echo '#include "sineblocks.h"' |
      "$clang" --target=$target -ffreestanding -fsyntax-only -Werror -x $language -I"$include" -; then
      echo "ok: $target $language"
    else
      echo "FAIL: $target $language"; status=1
    fi
  done
done
exit $status
