#!/usr/bin/env bash
# Builds the three Debian packages (libsineblocks1, libsineblocks-dev, sineblocks-tools) into
# OUT_DIR, from a build of the library and the monitor alone in BUILD_DIR, configured for /usr so
# that the library lands in the multiarch folder.
# Usage: build-debs.sh OUT_DIR [BUILD_DIR]
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "$1")
build=$(realpath -m "${2:-$source/build/debian}")
source "$source/scripts/jobs.sh"
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DSINEBLOCKS_WERROR=ON -DSINEBLOCKS_BUILD_TESTS=OFF -DSINEBLOCKS_BUILD_BENCHMARKS=OFF \
  -DSINEBLOCKS_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
# The symbols file, made from the list of entry points, must list exactly what the library exports
# (-c4: nothing missing, nothing new); CPack ships it without looking.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
dpkg-gensymbols -c4 -plibsineblocks1 -v"$version" -e"$build/libsineblocks.so.$version" \
  -I"$build/abi/symbols" -O/dev/null
mkdir -p "$out"
# CPack says what it does on standard error too (once per package it computes the dependencies
# of): its output shows only when it fails, and the lines below say what was made.
(cd "$build" && cpack -G DEB -B "$build/cpack" >"$build/cpack.log" 2>&1) ||
  { cat "$build/cpack.log" >&2; exit 1; }

# What CPack cannot do, done to each package as Debian's own tools would: the Multi-Arch field
# (CPack has no setting for it), and no ldconfig calls in the runtime package's maintainer
# scripts, which CPack adds beside the ldconfig trigger that package ships: one mechanism, the
# trigger.
finish() { # PACKAGE MULTI-ARCH
  local deb root
  deb=$(echo "$build/cpack/$1"_*.deb)
  root=$(mktemp -d)
  dpkg-deb -R "$deb" "$root/package"
  rm -f "$root/package/DEBIAN/postinst" "$root/package/DEBIAN/postrm"
  sed -i "/^Priority:/a Multi-Arch: $2" "$root/package/DEBIAN/control"
  dpkg-deb --root-owner-group --build "$root/package" "$deb" >/dev/null
  rm -rf "$root"
  echo "made $(basename "$deb")"
}
finish libsineblocks1 same
finish libsineblocks-dev same
finish sineblocks-tools foreign
mv "$build"/cpack/*.deb "$out/"
