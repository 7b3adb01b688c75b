#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing (stress-ng for
# the benchmark and for loading two cores beside the suite; setuptools' and wheel's own wheels for
# installing the Python source distribution with no index).
# With --main, only those of the library and sineblocks-monitor (the main job, scripts/run.sh).
# With --windows, also the mingw-w64 cross compilers, 32-bit and 64-bit Wine, and lld and llvm (for
# MSVC's import library and the host linked against it) for the Windows legs; with --arm, the ARM
# cross compilers, qemu-user and GoogleTest's sources for the ARM legs.
set -euo pipefail

main_packages=(cmake g++ make libcli11-dev nlohmann-json3-dev)
packages=("${main_packages[@]}" binutils clang-format libgtest-dev libbenchmark-dev pkg-config
  dpkg-dev file python3 python3-pytest python3-setuptools python3-pip python3-numpy python3-wheel
  python3-venv python3-setuptools-whl python3-wheel-whl relacy-dev lintian help2man abigail-tools
  clang cmark-gfm stress-ng)
windows_packages=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine32:i386 wine64
  unzip lld llvm)
arm_packages=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user googletest)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

extra=()
for option in "$@"; do
  case $option in
  --main) packages=("${main_packages[@]}") ;;
  --windows) extra+=("${windows_packages[@]}") ;;
  --arm) extra+=("${arm_packages[@]}") ;;
  *) echo "unknown option $option" >&2; exit 2 ;;
  esac
done
missing=()
for package in "${packages[@]}" "${extra[@]}"; do
  installed "$package" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]}; install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
