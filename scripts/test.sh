#!/usr/bin/env bash
# Builds and runs every test: the optimised build (with the model checks of the protocols), then
# the same suite under ThreadSanitizer and under AddressSanitizer with UndefinedBehaviorSanitizer,
# all with warnings as errors; then the Windows legs (the cross-built 32-bit and 64-bit DLLs and
# their hosts under 32-bit and 64-bit Wine)
# and the ARM legs (64-bit and 32-bit ARM Linux under qemu-user) when their tools are present.
# Each leg's configure, build and test output goes to build/logs/<preset>.log, each step named here
# as it begins; every leg runs, and the end shows a failed leg's failing part and one line per leg
# (scripts/test_legs.sh).
# The mutations of the protocol code are left out: a rebuild of the models each, they run by hand
# (ctest --test-dir build/release -L mutation; docs/protocol.md).
set -euo pipefail
cd "$(dirname "$0")/.."
# Once per command: a caller that installed them already (.ci/run) says so.
[ -n "${SINEBLOCKS_DEPS_CHECKED:-}" ] || bash scripts/install-deps.sh
source scripts/test_legs.sh
source scripts/jobs.sh

# preset_step PRESET STEP: one step of a preset's leg.
preset_step() {
  case $2 in
  configure) cmake --preset "$1" ;;
  build) cmake --build "build/$1" -j "$jobs" ;;
  test)
    TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "build/$1" -j "$jobs" -LE mutation \
      --output-on-failure
    ;;
  esac
}

on_path() {
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null || return 1; done
}
# Two things the legs need are not on the PATH in Debian: 64-bit Wine's loader, which the wine
# command starts for 64-bit programs, and the GoogleTest sources the cross builds compile.
wine64_loader() { [ -x /usr/lib/wine/wine64 ] || on_path wine64; }
googletest_sources() { [ -d /usr/src/googletest ]; }

presets=(release tsan asan)
if on_path i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix wine && wine64_loader; then
  presets+=(windows windows64)
else
  skip_legs "windows windows64" "no mingw-w64 or Wine" "sudo bash scripts/install-deps.sh --windows"
fi
if on_path aarch64-linux-gnu-g++ arm-linux-gnueabihf-g++ qemu-aarch64 qemu-arm &&
  googletest_sources; then
  presets+=(aarch64 armhf)
else
  skip_legs "aarch64 armhf" "no cross compilers, qemu-user or googletest" \
    "sudo bash scripts/install-deps.sh --arm"
fi
for preset in "${presets[@]}"; do
  run_leg "$preset" "build/logs/$preset.log" "configure build test" preset_step
done
finish_legs
