#!/usr/bin/env bash
# Installs what is missing, checks the includes against the layers (scripts/check-layers.sh)
# and the formatting, builds nelvik and runs every test: the plain
# build, the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, the tests of the
# upload engine, of several boards and of the network links under ThreadSanitizer, and a short,
# repeatable run of every fuzz target (NELVIK_FUZZ_SEED, NELVIK_FUZZ_RUNS, NELVIK_FUZZ_SECONDS:
# see fuzz/CMakeLists.txt). Each step is one configuration of CMakePresets.json; a failed step
# fails the run, and the other steps still run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" test
jobs=$(nproc)
failed=()

# step NAME COMMAND...: runs one step and remembers it when it fails.
step() {
  local name=$1; shift
  echo "== $name =="
  if ! "$@"; then failed+=("$name"); fi
}

# preset NAME: configure, build and test one preset.
preset() {
  "$root/scripts/build.sh" "$1" && (cd "$root" && ctest --preset "$1" -j"$jobs")
}

step "layers" "$root/scripts/check-layers.sh"
step "clang-format" "$root/scripts/check-format.sh"
step "build and test" preset default
# The .deb of the Linux programs, built and checked (lintian, validators, contents), not
# installed (scripts/test-debian.sh).
step "Debian package" "$root/scripts/test-debian.sh" "$root/build"
step "build and test with AddressSanitizer + UndefinedBehaviorSanitizer" preset asan
# ThreadSanitizer: only the tests whose code runs on several threads (the upload engine and
# several boards at once, the boards from the desktop program, the network links), so that the
# step stays short.
tsan() {
  cmake --preset tsan >/dev/null &&
    cmake --build --preset tsan --target upload_engine_test app_targets_test net_link_test &&
    (cd "$root" && ctest --preset tsan -j"$jobs" \
      -R '^(UploadEngine|NetLink|TelnetClient|Targets|TargetList|TargetsWithFile|UnreadableListFile|TwoFakeBoards|ThreeBoards|StalledBoard|TwoStalledBoards)\.')
}
step "tests of the upload engine and the links under ThreadSanitizer" tsan
step "fuzz targets" preset fuzz
# Cross-built with mingw-w64: its tests under Wine, its nelvik-cli.exe against the Linux build's,
# nelvik.exe end to end under Wine + Xvfb, and the MSI installed, upgraded and removed
# (scripts/test-windows.sh).
step "Windows build, tests under Wine" "$root/scripts/test-windows.sh" "$root/build"

if ((${#failed[@]})); then
  echo "FAILED:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
echo "all steps passed"
