#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks its metadata and contents: the
# library with its SONAME link, the headers, the pkg-config and CMake files, the documentation,
# and nothing else (no build-tree files, no tests or examples).
# Usage: check_deb.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
deb=$(find "$work" -maxdepth 1 -name '*.deb' | head -n 1)
[ -n "$deb" ] || { echo "FAIL: cpack made no .deb"; exit 1; }
echo "package: $(basename "$deb")"

status=0
fail() { echo "FAIL: $1"; status=1; }
info=$(dpkg-deb --info "$deb")
for field in "Package: libsineblocks" "Version: 1.0.0" "Architecture: $(dpkg --print-architecture)" \
  "Description: paced source"; do
  grep -q "^ $field" <<<"$info" || fail "metadata lacks '$field'"
done
depends=$(grep '^ Depends:' <<<"$info" || true)
for dependency in libc6 libstdc++6; do
  grep -q "$dependency" <<<"$depends" || fail "Depends lacks $dependency: '$depends'"
done

# Listed once: grep -q on a pipe would end it early, and pipefail would call that a failure.
listing=$(dpkg-deb --contents "$deb")
contents=$(awk '{ print $6 }' <<<"$listing" | grep -v '/$' | sort)
expected=$(sort <<'LIST'
./usr/include/sineblocks.h
./usr/include/sineblocks_host.hpp
./usr/lib/cmake/sineblocks/sineblocksConfig.cmake
./usr/lib/cmake/sineblocks/sineblocksConfigVersion.cmake
./usr/lib/cmake/sineblocks/sineblocksTargets-release.cmake
./usr/lib/cmake/sineblocks/sineblocksTargets.cmake
./usr/lib/libsineblocks.so
./usr/lib/libsineblocks.so.1
./usr/lib/libsineblocks.so.1.0.0
./usr/lib/pkgconfig/sineblocks.pc
./usr/share/doc/sineblocks/LICENSE
./usr/share/doc/sineblocks/README.md
LIST
)
if [ "$contents" != "$expected" ]; then
  fail "contents differ from the expected list:"
  diff <(echo "$expected") <(echo "$contents") || true
fi
grep -q 'libsineblocks.so.1 -> libsineblocks.so.1.0.0' <<<"$listing" ||
  fail "no SONAME link"
[ $status -eq 0 ] && echo "package ok"
exit $status
