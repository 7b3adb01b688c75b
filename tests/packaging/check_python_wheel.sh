#!/usr/bin/env bash
# Builds the Python package offline, as `pip install --no-build-isolation ./python` does, from a
# copy of it (setuptools writes into the folder it builds), and checks the wheel's contents.
# Usage: check_python_wheel.sh PYTHON_FOLDER
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$1" "$work/python"
rm -rf "$work/python/tests"
/usr/bin/python3 -m pip wheel --no-build-isolation --no-deps --no-index -q -w "$work/wheel" \
  "$work/python"
wheel=$(find "$work/wheel" -name 'sineblocks-1.0.0-*.whl')
[ -n "$wheel" ] || { echo "FAIL: no wheel"; exit 1; }
contents=$(/usr/bin/python3 -m zipfile -l "$wheel" | awk 'NR > 1 { print $1 }')
for file in sineblocks/__init__.py sineblocks/_producer.py sineblocks/py.typed; do
  grep -qx "$file" <<<"$contents" || { echo "FAIL: the wheel lacks $file"; exit 1; }
done
echo "wheel ok: $(basename "$wheel")"
