#!/usr/bin/env bash
# CHANGELOG.md's first entry speaks of the version the header states. (The Debian changelog is
# held to the same when the project is configured: cmake/debian_package.cmake. The wheel and the
# packages take their version from the header.)
# Usage: check_changelog.sh SOURCE_DIR VERSION
set -euo pipefail
source=$1
version=$2
first=$(grep -m1 '^## ' "$source/CHANGELOG.md")
[[ $first == "## $version "* ]] || { echo "FAIL: CHANGELOG.md begins with '$first', not $version"; exit 1; }
echo "CHANGELOG.md begins with $version"
