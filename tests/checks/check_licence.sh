#!/usr/bin/env bash
# The README states the licence that LICENSE holds, in a section of its own that links to it.
# Usage: check_licence.sh SOURCE_DIR
set -euo pipefail
source=$1
licence=$(head -n 1 "$source/LICENSE")
name=${licence% License} # "MIT License": MIT
section=$(awk '/^## Licen[cs]e$/ { shown = 1; next } /^## / { shown = 0 } shown' "$source/README.md")
grep -qw -- "$name" <<<"$section" && grep -qF '](LICENSE)' <<<"$section" ||
  { echo "FAIL: README.md has no Licence section naming $name and linking LICENSE"; exit 1; }
echo "README states the licence: $name"
