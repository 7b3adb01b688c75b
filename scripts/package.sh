#!/usr/bin/env bash
# Makes the packages a user would install into dist/, each from a build folder of its own under
# build/, so the test command's are left alone:
#   deb      the three Debian packages (libsineblocks1, libsineblocks-dev, sineblocks-tools)
#   windows  a zip per Windows architecture (sineblocks-VERSION-win32.zip, -win64.zip)
#   wheel    the Python wheel that carries the library
#   sdist    the Python source distribution, which builds the library where pip installs it
# Usage: package.sh [deb|windows|wheel|sdist]...  (none: all four). Only the files it makes are
# replaced in dist/; anything else there stays. dist/SHA256SUMS has a line for each file it made
# that is still there, from this run or an earlier one: sha256sum -c SHA256SUMS, in dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(deb windows wheel sdist)
for kind in "${kinds[@]}"; do
  case $kind in
  deb | windows | wheel | sdist) ;;
  *) echo "usage: package.sh [deb|windows|wheel|sdist]..." >&2; exit 2 ;;
  esac
done
# What every kind needs, and the Windows tools when it is asked for, checked once for the command.
windows=()
[[ " ${kinds[*]} " != *" windows "* ]] || windows=(--windows)
bash scripts/install-deps.sh "${windows[@]}"
export SINEBLOCKS_DEPS_CHECKED=1
mkdir -p dist

# The given files' lines in dist/SHA256SUMS made anew; the other lines kept while their files are
# there. Each delivery updates it, so that a run stopped halfway leaves no line wrong.
record_sums() {
  local sums=dist/SHA256SUMS sum name
  local -A fresh=()
  for name in "$@"; do fresh[$name]=1; done
  {
    if [ -f "$sums" ]; then
      while read -r sum name; do
        if [ -f "dist/$name" ] && [ -z "${fresh[$name]:-}" ]; then echo "$sum  $name"; fi
      done <"$sums"
    fi
    (cd dist && sha256sum -- "$@")
  } | sort -k 2 >"$sums.new"
  mv "$sums.new" "$sums"
}

# Moves the files made into dist/, a line for each.
deliver() {
  local file names=()
  for file in "$@"; do
    mv "$file" dist/ && echo "made dist/$(basename "$file")"
    names+=("$(basename "$file")")
  done
  record_sums "${names[@]}"
}

# build_and_deliver WHAT SCRIPT SUFFIX [ARGUMENT...]: scripts/SCRIPT makes WHAT into a folder of
# its own, its first argument, before the ARGUMENTs; its files ending in SUFFIX are delivered.
build_and_deliver() {
  local what=$1 script=$2 suffix=$3 work
  shift 3
  echo "building $what..."
  work=$(mktemp -d)
  bash "scripts/$script" "$work" "$@" >/dev/null
  deliver "$work"/*"$suffix"
  rm -rf "$work"
}

for kind in "${kinds[@]}"; do
  case $kind in
  deb) build_and_deliver "the Debian packages (build/debian)" build-debs.sh .deb build/debian ;;
  windows)
    echo "building the Windows DLLs (build/windows-dist, build/windows64-dist)..."
    bash scripts/build-windows.sh >/dev/null
    for preset in windows windows64; do
      (cd "build/$preset-dist" && rm -rf cpack && cpack -G ZIP -B cpack >/dev/null)
      deliver "build/$preset-dist"/cpack/*.zip
    done
    ;;
  wheel)
    build_and_deliver "the wheel and its library (build/wheel)" build-wheel.sh .whl build/wheel
    ;;
  sdist) build_and_deliver "the source distribution" build-sdist.sh .tar.gz ;;
  esac
done
