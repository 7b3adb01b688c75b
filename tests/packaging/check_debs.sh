#!/usr/bin/env bash
# What a packager checks of the three Debian packages: that build-debs.sh names each as it makes it
# and says nothing else, their names, the files of each and where they land, the dependencies
# between them, Multi-Arch, the shlibs and symbols files and the ldconfig trigger (and no ldconfig
# in maintainer scripts), the man page, lintian without errors, warnings or hardening tags; then,
# unpacked into a scratch root (never the machine's own /usr), a consumer built through the CMake
# package and through pkg-config, and the installed monitor finding the installed library.
# Usage: check_debs.sh SOURCE_DIR VERSION
set -euo pipefail
source=$(cd "$1" && pwd)
version=$2
release=$version-1 # the first Debian revision of a version
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $1"; status=1; }

made=$(bash "$source/scripts/build-debs.sh" "$work/dist" "$work/build" 2>&1)
arch=$(dpkg --print-architecture)
# A line for each package made, and nothing else (CPack's own messages stay in its log).
expected_lines=$(printf 'made %s_%s_%s.deb\n' libsineblocks1 "$release" "$arch" \
  libsineblocks-dev "$release" "$arch" sineblocks-tools "$release" "$arch")
[ "$made" = "$expected_lines" ] || fail "build-debs.sh printed: $made"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
names=$(cd "$work/dist" && ls)
expected_names=$(printf '%s\n' "libsineblocks-dev_${release}_$arch.deb" "libsineblocks1_${release}_$arch.deb" \
  "sineblocks-tools_${release}_$arch.deb")
[ "$names" = "$expected_names" ] || { echo "FAIL: packages are: $names"; exit 1; }
deb() { echo "$work/dist/$1_${release}_$arch.deb"; }

# Each package's files (links as "link -> target"), and nothing else.
files() { dpkg-deb --contents "$1" | awk '$6 !~ /\/$/ { sub(/^\./, "", $6); print $6 ($7 ? " " $7 " " $8 : "") }' | sort; }
lib=/usr/lib/$multiarch
declare -A expected_files=(
  [libsineblocks1]="$lib/libsineblocks.so.1 -> libsineblocks.so.$version
$lib/libsineblocks.so.$version
/usr/share/doc/libsineblocks1/changelog.Debian.gz
/usr/share/doc/libsineblocks1/copyright"
  [libsineblocks-dev]="$lib/cmake/sineblocks/sineblocksConfig.cmake
$lib/cmake/sineblocks/sineblocksConfigVersion.cmake
$lib/cmake/sineblocks/sineblocksTargets-release.cmake
$lib/cmake/sineblocks/sineblocksTargets.cmake
$lib/libsineblocks.so -> libsineblocks.so.1
$lib/pkgconfig/sineblocks.pc
/usr/include/sineblocks.h
/usr/include/sineblocks_host.hpp
/usr/share/doc/libsineblocks-dev/README.md
/usr/share/doc/libsineblocks-dev/changelog.Debian.gz
/usr/share/doc/libsineblocks-dev/copyright"
  [sineblocks-tools]="/usr/bin/sineblocks-monitor
/usr/share/doc/sineblocks-tools/changelog.Debian.gz
/usr/share/doc/sineblocks-tools/copyright
/usr/share/man/man1/sineblocks-monitor.1.gz"
)
for package in "${!expected_files[@]}"; do
  actual=$(files "$(deb "$package")")
  wanted=$(sort <<<"${expected_files[$package]}")
  [ "$actual" = "$wanted" ] || fail "$package holds: $(diff <(echo "$wanted") <(echo "$actual") | grep '^[<>]' | tr '\n' ' ')"
done

field() { dpkg-deb --field "$(deb "$1")" "$2"; }
grep -q 'libstdc++6' <<<"$(field libsineblocks1 Depends)" || fail "libsineblocks1 Depends: $(field libsineblocks1 Depends)"
[ "$(field libsineblocks-dev Depends)" = "libsineblocks1 (= $release)" ] ||
  fail "libsineblocks-dev Depends: $(field libsineblocks-dev Depends)"
grep -qF "libsineblocks1 (>= $release)" <<<"$(field sineblocks-tools Depends)" ||
  fail "sineblocks-tools Depends: $(field sineblocks-tools Depends)"
dpkg-deb --ctrl-tarfile "$(deb libsineblocks1)" | tar -x -C "$work" ./shlibs ./symbols ./triggers
cmp -s "$work/symbols" "$work/build/abi/symbols" || fail "symbols: $(cat "$work/symbols")"
grep -qxF "libsineblocks 1 libsineblocks1 (>= $release)" "$work/shlibs" || fail "shlibs: $(cat "$work/shlibs")"
grep -qx 'activate-noawait ldconfig' "$work/triggers" || fail "triggers: $(cat "$work/triggers")"
# One way to refresh the linker cache, the trigger: no ldconfig in maintainer scripts.
dpkg-deb --ctrl-tarfile "$(deb libsineblocks1)" | tar -t | grep -q 'post\(inst\|rm\)' &&
  fail "libsineblocks1 has maintainer scripts beside its trigger"
for package in libsineblocks1:same libsineblocks-dev:same sineblocks-tools:foreign; do
  [ "$(field "${package%%:*}" Multi-Arch)" = "${package#*:}" ] ||
    fail "${package%%:*} Multi-Arch: $(field "${package%%:*}" Multi-Arch)"
done
[ -z "$(field libsineblocks1 Homepage)" ] || fail "a Homepage the project does not have"
page=$(dpkg-deb --fsys-tarfile "$(deb sineblocks-tools)" | tar -xO ./usr/share/man/man1/sineblocks-monitor.1.gz | zcat)
for section in '"EXIT STATUS"' EXAMPLES; do
  grep -q "^\.SH $section" <<<"$page" || fail "the man page has no $section section"
done
grep -q 'sineblocks\.dll' <<<"$page" && fail "the Linux man page speaks of sineblocks.dll"

# Errors and warnings, and the hardening tags, which lintian gives as information only.
lintian_report=$(lintian -I --pedantic --tag-display-limit 0 "$work"/dist/*.deb 2>&1 |
  grep -v 'root privileges' || true)
lintian_faults=$(grep -E '^[EW]:|^[A-Z]: .* hardening-' <<<"$lintian_report" || true)
if [ -n "$lintian_faults" ]; then
  fail "lintian: $lintian_faults"
else
  echo "lintian: no errors, no warnings, no hardening tags"
fi

root=$work/root
for package in libsineblocks1 libsineblocks-dev sineblocks-tools; do
  dpkg-deb -x "$(deb "$package")" "$root"
done
export LD_LIBRARY_PATH=$root$lib
cmake -S "$here/find_package_consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/first_block" || fail "the find_package consumer"
# Installed for real, the flags name no system folder: pkg-config leaves /usr/include and the
# multiarch folder out.
pc() { PKG_CONFIG_PATH=$root$lib/pkgconfig pkg-config "$@" sineblocks; }
[ "$(pc --cflags | xargs)" = "" ] && [ "$(pc --libs | xargs)" = "-lsineblocks" ] ||
  fail "the .pc gives '$(pc --cflags --libs)': not plain system folders"
# In the scratch root, through a sysroot with the system folders kept.
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/first_block_pc" "$here/first_block.c" \
  $(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_SYSTEM_INCLUDE_PATH= PKG_CONFIG_SYSTEM_LIBRARY_PATH= \
    pc --cflags --libs) -lm
"$work/first_block_pc" || fail "the pkg-config consumer"
summary=$("$root/usr/bin/sineblocks-monitor" --period 5ms --duration 300ms 2>/dev/null)
tail -n 1 <<<"$summary" | grep -qx ok || fail "the installed monitor: $summary"
grep -qF -- '\-\-period' <<<"$(zcat "$root/usr/share/man/man1/sineblocks-monitor.1.gz")" ||
  fail "the man page lacks the options"
[ $status -eq 0 ] && echo "debian packages ok"
exit $status
