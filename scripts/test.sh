#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds nelvik and runs every test: the plain
# build, the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and a short,
# repeatable run of every fuzz target (NELVIK_FUZZ_SEED, NELVIK_FUZZ_RUNS, NELVIK_FUZZ_SECONDS:
# see fuzz/CMakeLists.txt). Each step is one configuration of CMakePresets.json; a failed step
# fails the run, and the other steps still run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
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

# The Windows program end to end under Wine + Xvfb: the cross build (preset windows, in
# build-windows/) makes nelvik.exe; the Linux build, told where it is, builds and runs the Wine
# tests (tests/wine_gui_test.cpp), which fail when nelvik.exe is missing.
windows_end_to_end() {
  "$root/scripts/build.sh" windows &&
    "$root/scripts/build.sh" default -DNELVIK_WINDOWS_BUILD_DIR="$root/build-windows" &&
    (cd "$root" && ctest --preset default -R '^(WineTest\.|wine_prefix_)')
}

step "clang-format" "$root/scripts/check-format.sh"
step "build and test" preset default
step "Windows program under Wine" windows_end_to_end
step "build and test with AddressSanitizer + UndefinedBehaviorSanitizer" preset asan
step "fuzz targets" preset fuzz

if ((${#failed[@]})); then
  echo "FAILED:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
echo "all steps passed"
