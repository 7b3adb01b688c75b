#!/usr/bin/env bash
# Builds the source distribution (scripts/build-sdist.sh), checks its name and contents (the
# library's sources, nothing built, no tests), and installs it into fresh virtual environments
# with no index, each building the library there with this system's compiler and CMake: once in
# pip's isolated build environment, with setuptools and wheel from Debian's wheels
# (python3-setuptools-whl, python3-wheel-whl), and once without isolation, those two installed
# into the environment first. Each wheel pip built must be tagged for this system only and its
# library stripped, as the wheel's is (no symbol table, no debug information); there the module,
# run from outside the source tree with no environment variable, finds the library beside itself
# and streams two blocks, bit for bit.
# Usage: check_python_sdist.sh SOURCE_DIR VERSION
set -euo pipefail
source=$(cd "$1" && pwd)
version=$2
wheels=/usr/share/python-wheels
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for name in setuptools wheel; do
  compgen -G "$wheels/$name-*.whl" >/dev/null ||
    { echo "FAIL: no $name wheel in $wheels (apt-get install python3-$name-whl)"; exit 1; }
done
made=$(bash "$source/scripts/build-sdist.sh" "$work/dist")
sdist=$work/dist/sineblocks-$version.tar.gz
[ "$(ls "$work/dist")" = "$(basename "$sdist")" ] ||
  { echo "FAIL: build-sdist.sh made: $(ls "$work/dist")"; exit 1; }
[ "$made" = "made $sdist" ] || { echo "FAIL: build-sdist.sh printed: $made"; exit 1; }
contents=$(tar -tzf "$sdist" | sed "s|^sineblocks-$version/||")
for file in PKG-INFO pyproject.toml setup.py LICENSE sineblocks/__init__.py sineblocks/py.typed \
  library/CMakeLists.txt library/include/sineblocks.h library/src/entry_points.cpp \
  library/src/abi/entry_points.txt; do
  grep -qx "$file" <<<"$contents" || { echo "FAIL: the source distribution lacks $file"; exit 1; }
done
unwanted=$(grep -E '(^|/)tests/|__pycache__|\.so(\.|$)' <<<"$contents" || true)
[ -z "$unwanted" ] || { echo "FAIL: the source distribution holds: $unwanted"; exit 1; }

arch=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_platform().split("-", 1)[1])')
for route in isolated plain; do
  venv=$work/venv-$route
  /usr/bin/python3 -m venv "$venv"
  # No cache: each route builds the library itself.
  if [ $route = isolated ]; then
    "$venv/bin/pip" install -q --no-cache-dir --no-index --find-links "$wheels" "$sdist"
  else
    "$venv/bin/pip" install -q --no-index --find-links "$wheels" setuptools wheel
    "$venv/bin/pip" install -q --no-cache-dir --no-index --no-build-isolation "$sdist"
  fi
  tag=$(grep '^Tag: ' "$venv"/lib/python3*/site-packages/sineblocks-"$version".dist-info/WHEEL)
  [ "$tag" = "Tag: py3-none-linux_$arch" ] ||
    { echo "FAIL ($route): the wheel built has $tag"; exit 1; }
  sections=$(readelf -SW "$venv"/lib/python3*/site-packages/sineblocks/libsineblocks.so.1)
  grep -q '\.dynsym' <<<"$sections" || { echo "FAIL ($route): readelf read no sections"; exit 1; }
  unstripped=$(grep -oE '\.symtab|\.debug_[a-z_]+' <<<"$sections" | sort -u | paste -sd ' ' || true)
  [ -z "$unstripped" ] ||
    { echo "FAIL ($route): the installed library is not stripped: $unstripped"; exit 1; }
  (cd "$work" && env -u SINEBLOCKS_LIBRARY "$venv/bin/python" - "$version" <<'PY'
import math
import struct
import sys
import sineblocks
assert sineblocks.__version__ == sys.argv[1], sineblocks.__version__
with sineblocks.Producer() as producer:
    assert producer.library_version == sys.argv[1], producer.library_version
    assert producer.library_path.endswith("site-packages/sineblocks/libsineblocks.so.1"), producer.library_path
    assert producer.start(0.01) is None
    blocks = []
    for count, samples in producer.stream(timeout=5):
        wave = [math.sin(((1024 * (count - 1) + j) % 1000) * 0.00628318) for j in range(1024)]
        assert struct.pack("1024d", *samples) == struct.pack("1024d", *wave), count
        blocks.append(count)
        if len(blocks) == 2:
            break
    assert blocks[0] >= 1 and len(blocks) == 2, blocks
PY
  ) || { echo "FAIL ($route): the installed module"; exit 1; }
  echo "$route build ok"
done
echo "sdist ok: $(basename "$sdist")"
