#!/usr/bin/env bash
# The release's changelogs speak of the version the header states: CHANGELOG.md's first entry
# and the Debian changelog's (the wheel and the packages take their version from the header).
# Usage: check_changelogs.sh SOURCE_DIR VERSION
set -euo pipefail
source=$1
version=$2
status=0
first=$(grep -m1 '^## ' "$source/CHANGELOG.md")
[[ $first == "## $version "* ]] || { echo "FAIL: CHANGELOG.md begins with '$first', not $version"; status=1; }
debian=$(head -n 1 "$source/packaging/debian/changelog")
[[ $debian == "sineblocks ($version-"* ]] ||
  { echo "FAIL: the Debian changelog begins with '$debian', not $version"; status=1; }
[ $status -eq 0 ] && echo "both changelogs begin with $version"
exit $status
