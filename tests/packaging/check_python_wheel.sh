#!/usr/bin/env bash
# Builds the wheel that carries the library (scripts/build-wheel.sh), checks its name, tags and
# contents, installs it into a fresh virtual environment with no index, and there finds the
# library beside the package with no environment variable and runs a block.
# Usage: check_python_wheel.sh SOURCE_DIR LIBRARY VERSION
set -euo pipefail
source=$(cd "$1" && pwd)
library=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$source/scripts/build-wheel.sh" "$library" "$work/dist"
platform=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_platform().replace("-", "_").replace(".", "_"))')
wheel=$work/dist/sineblocks-$version-py3-none-$platform.whl
[ -f "$wheel" ] || { echo "FAIL: no $(basename "$wheel"), only: $(ls "$work/dist")"; exit 1; }
contents=$(/usr/bin/python3 -m zipfile -l "$wheel" | awk 'NR > 1 { print $1 }')
for file in sineblocks/__init__.py sineblocks/_producer.py sineblocks/py.typed \
  sineblocks/_built_version.py sineblocks/libsineblocks.so.1; do
  grep -qx "$file" <<<"$contents" || { echo "FAIL: the wheel lacks $file"; exit 1; }
done
grep -q tests/ <<<"$contents" && { echo "FAIL: the wheel holds the tests"; exit 1; }

/usr/bin/python3 -m venv "$work/venv"
"$work/venv/bin/pip" install -q --no-index "$wheel"
(cd "$work" && env -u SINEBLOCKS_LIBRARY "$work/venv/bin/python" - "$version" <<'PY'
import sys
import sineblocks
# Installed, the package has no header to read its version from: the build wrote it in.
assert sineblocks.__version__ == sys.argv[1], sineblocks.__version__
with sineblocks.Producer() as producer:
    assert producer.library_version == sys.argv[1], producer.library_version
    assert producer.library_path.endswith("site-packages/sineblocks/libsineblocks.so.1"), producer.library_path
    producer.start(0.01)
    count, samples = next(producer.stream(timeout=5))
    assert count == 1 and len(samples) == 1024
PY
)
echo "wheel ok: $(basename "$wheel")"
