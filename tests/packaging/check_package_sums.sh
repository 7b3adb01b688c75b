#!/usr/bin/env bash
# scripts/package.sh's dist/SHA256SUMS over runs of one kind at a time: a line for each file it
# made that is still there, the lines of a kind not made kept, a remade file's line renewed, the
# lines of files gone dropped, and no line for what else is in dist/. The package.sh under test is
# the real one, in a scratch tree whose build scripts only write small files, so it takes no build.
# Usage: check_package_sums.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/scripts" "$tree/dist"
cp "$source/scripts/package.sh" "$tree/scripts/"
# Each as the real script is called (OUT_DIR BUILD_DIR); what they write changes with $round.
cat >"$tree/scripts/build-debs.sh" <<'SH'
for name in libsineblocks1 sineblocks-tools; do echo "$name $round" >"$1/${name}_1.0-1_amd64.deb"; done
SH
cat >"$tree/scripts/build-wheel.sh" <<'SH'
echo "wheel $round" >"$1/sineblocks-1.0-py3-none-any.whl"
SH
# The dependencies are checked once per command.
cat >"$tree/scripts/install-deps.sh" <<'SH'
echo "$*" >>"$calls"
SH
echo "not made by package.sh" >"$tree/dist/notes.txt"
echo "$(sha256sum <<<gone | cut -d' ' -f1)  sineblocks-0.9-py3-none-any.whl" >"$tree/dist/SHA256SUMS"

fail() { echo "FAIL: $1"; cat "$tree/dist/SHA256SUMS"; exit 1; }
# STEP KIND NAMES...: package.sh KIND, then SHA256SUMS lists exactly NAMES and they check.
expect() {
  local step=$1 kind=$2
  shift 2
  : >"$calls"
  round=$step bash "$tree/scripts/package.sh" "$kind" >/dev/null
  [ "$(wc -l <"$calls")" -eq 1 ] || fail "step $step ($kind) checked the dependencies $(wc -l <"$calls") times"
  listed=$(awk '{ print $2 }' "$tree/dist/SHA256SUMS")
  [ "$listed" = "$(printf '%s\n' "$@" | sort)" ] || fail "after step $step ($kind) it lists: $listed"
  (cd "$tree/dist" && sha256sum --quiet -c SHA256SUMS) || fail "after step $step ($kind) it does not check"
}
export round calls=$work/deps-calls
expect 1 deb libsineblocks1_1.0-1_amd64.deb sineblocks-tools_1.0-1_amd64.deb
debs=$(cat "$tree/dist/SHA256SUMS")
expect 2 wheel libsineblocks1_1.0-1_amd64.deb sineblocks-tools_1.0-1_amd64.deb \
  sineblocks-1.0-py3-none-any.whl
[ "$(grep -v whl "$tree/dist/SHA256SUMS")" = "$debs" ] || fail "the Debian packages' lines changed"
rm "$tree/dist/sineblocks-tools_1.0-1_amd64.deb"
expect 3 wheel libsineblocks1_1.0-1_amd64.deb sineblocks-1.0-py3-none-any.whl
echo "checksums ok"
