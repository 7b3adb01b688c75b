#!/usr/bin/env bash
# Builds the wheel that carries the library (scripts/build-wheel.sh), checks its name, its
# manylinux tag against the glibc versions the library uses, what the library needs and the
# wheel's contents; installs it into a fresh virtual environment with no index, checks the
# metadata pip shows, and there finds the library beside the package with no environment
# variable and runs a block.
# Usage: check_python_wheel.sh SOURCE_DIR VERSION
set -euo pipefail
source=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

made=$(bash "$source/scripts/build-wheel.sh" "$work/dist" "$work/build")
wheels=("$work/dist"/*.whl)
[ ${#wheels[@]} -eq 1 ] || { echo "FAIL: build-wheel.sh made: $(ls "$work/dist")"; exit 1; }
[ "$made" = "made ${wheels[0]}" ] || { echo "FAIL: build-wheel.sh printed: $made"; exit 1; }
/usr/bin/python3 -m zipfile -e "${wheels[0]}" "$work/unpacked"
library=$work/unpacked/sineblocks/libsineblocks.so.1
# manylinux_2_X: X the newest GLIBC_2.X its dynamic symbols use; on this machine's architecture.
glibc=$(objdump -T "$library" | grep -o 'GLIBC_2\.[0-9]*' | cut -d. -f2 | sort -n | tail -n 1)
arch=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_platform().split("-", 1)[1])')
wheel=$work/dist/sineblocks-$version-py3-none-manylinux_2_${glibc}_$arch.whl
[ -f "$wheel" ] || { echo "FAIL: no $(basename "$wheel"), only: $(ls "$work/dist")"; exit 1; }
# Beyond glibc's own libraries and libgcc_s, whatever the library needs the user's system may lack.
needed=$(objdump -p "$library" | awk '$1 == "NEEDED" { print $2 }')
others=$(grep -Evx 'libc\.so\.6|libm\.so\.6|libgcc_s\.so\.1|ld-linux.*' <<<"$needed" || true)
[ -z "$others" ] || { echo "FAIL: the library needs $others"; exit 1; }
contents=$(/usr/bin/python3 -m zipfile -l "$wheel" | awk 'NR > 1 { print $1 }')
for file in sineblocks/__init__.py sineblocks/_producer.py sineblocks/py.typed \
  sineblocks/_built_version.py sineblocks/libsineblocks.so.1 sineblocks-$version.dist-info/LICENSE; do
  grep -qx "$file" <<<"$contents" || { echo "FAIL: the wheel lacks $file"; exit 1; }
done
grep -q tests/ <<<"$contents" && { echo "FAIL: the wheel holds the tests"; exit 1; }

/usr/bin/python3 -m venv "$work/venv"
"$work/venv/bin/pip" install -q --no-index "$wheel"
shown=$("$work/venv/bin/pip" show --verbose sineblocks)
for field in 'Author: the sineblocks developers' 'License: MIT' \
  '  License :: OSI Approved :: MIT License'; do
  grep -qxF "$field" <<<"$shown" || { echo "FAIL: pip show lacks '$field':"; echo "$shown"; exit 1; }
done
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
