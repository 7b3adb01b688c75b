#!/usr/bin/env bash
# Makes the Windows zip from the build folder and checks its name and contents: everything under
# one folder named as the zip, so that unzipping it beside another version mixes nothing, with
# the documents and the examples, and every file their links name. Unzipped elsewhere, its monitor
# must find the DLL beside it and report ok under Wine.
# Usage: check_zip.sh BUILD_DIR win32|win64 VERSION SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
arch=$2
version=$3
source=$(cd "$4" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G ZIP -B "$work/cpack" >/dev/null)
top=sineblocks-$version-$arch
zip=$work/cpack/$top.zip
[ -f "$zip" ] || { echo "FAIL: no $(basename "$zip"), only: $(ls "$work/cpack")"; exit 1; }
outside=$(unzip -Z1 "$zip" | grep -v "^$top/" || true)
[ -z "$outside" ] || { echo "FAIL: entries outside $top/:"; echo "$outside"; exit 1; }
contents=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
# The files under the top folder, one a line: the build's, then the documents and the examples.
expected=$({
  cat <<'LIST'
LICENSE
README.md
bin/sineblocks-monitor.exe
bin/sineblocks.dll
include/sineblocks.h
include/sineblocks_host.hpp
lib/cmake/sineblocks/sineblocksConfig.cmake
lib/cmake/sineblocks/sineblocksConfigVersion.cmake
lib/cmake/sineblocks/sineblocksTargets-release.cmake
lib/cmake/sineblocks/sineblocksTargets.cmake
lib/libsineblocks.dll.a
lib/pkgconfig/sineblocks.pc
lib/sineblocks.lib
python/README.md
src/abi/entry_points.txt
LIST
  cd "$source" && find docs -type f && find examples -name '*.c'
} | sed "s|^|$top/|" | sort)
[ "$contents" = "$expected" ] ||
  { echo "FAIL: contents differ:"; diff <(echo "$expected") <(echo "$contents"); exit 1; }

unzip -q "$zip" -d "$work/unpacked"
# Each relative link of each document, from the document's folder (an anchor aside).
for document in $(cd "$work/unpacked" && find . -name '*.md'); do
  links=$(grep -oE '\]\([^)#]+' "$work/unpacked/$document" | cut -c3- | grep -v '^[a-z]*:' || true)
  for target in $links; do
    [ -e "$work/unpacked/$(dirname "$document")/$target" ] ||
      { echo "FAIL: $document links to $target, which the zip lacks"; exit 1; }
  done
done
summary=$(wine "$work/unpacked/$top/bin/sineblocks-monitor.exe" --period 5ms --duration 500ms 2>/dev/null)
tail -n 1 <<<"$summary" | tr -d '\r' | grep -qx ok || { echo "FAIL: the unzipped monitor: $summary"; exit 1; }
echo "zip ok: $(basename "$zip")"
