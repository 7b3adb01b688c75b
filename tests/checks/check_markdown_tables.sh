#!/usr/bin/env bash
# Every table row of the Markdown documents renders as a table row, as GitHub renders them
# (cmark-gfm with its table extension): a paragraph or a broken line inside a table would turn
# the rows after it into a paragraph of literal pipes.
# Usage: check_markdown_tables.sh FILE...
set -euo pipefail
status=0
for file in "$@"; do
  # Source lines that begin with a pipe (in a list item, after its indent) outside code blocks, less the delimiter rows (|---|).
  written=$(awk '/^ *```/ { fenced = !fenced; next } !fenced && /^ *\|/ && !/^ *\|[ :|-]*$/' "$file" | wc -l)
  rendered=$(cmark-gfm -e table "$file" | { grep -o '<tr>' || true; } | wc -l)
  if [ "$written" -ne "$rendered" ]; then
    echo "FAIL: $file: $written table rows written, $rendered rendered as rows"
    status=1
  else
    echo "ok: $file ($written rows)"
  fi
done
exit $status
