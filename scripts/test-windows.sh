#!/usr/bin/env bash
# The Windows build and its tests under Wine: scripts/test-windows.sh LINUX_BUILD_DIR
#   1. cross-builds nelvik for Windows with mingw-w64 (the preset windows, into build-windows)
#   2. runs the engine's tests there under Wine (ctest, through scripts/wine-run.sh)
#   3. from LINUX_BUILD_DIR (an existing Linux build): nelvik-cli.exe against the Linux
#      nelvik-cli, and serial sends through COM ports mapped to pseudo-terminals
# Everything runs in one Wine prefix made in a temporary folder for this run and removed after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=$(cd "${1:?usage: $0 LINUX_BUILD_DIR}" && pwd)
windows_build=$root/build-windows
jobs=$(nproc)
status=0
start=$SECONDS

WINEPREFIX=$("$root/scripts/wine-prefix.sh" create)
export WINEPREFIX
trap '"$root/scripts/wine-prefix.sh" remove "$WINEPREFIX"' EXIT
# One server for the whole run, its background programs started with nothing attached (see
# scripts/wine-run.sh): every program start then costs a fraction of a second.
WINEDEBUG=-all wineserver -p </dev/null >/dev/null 2>&1
WINEDEBUG=-all wine cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
echo "Wine prefix $WINEPREFIX ready after $((SECONDS - start)) s"

# The windows preset (build-windows); without the Win32 window layer in the tree, no nelvik.exe.
gui=()
compgen -G "$root/platform/win32/ui_*.cpp" >/dev/null || gui=(-DNELVIK_GUI=OFF)
(cd "$root" && cmake --preset windows "${gui[@]}" >/dev/null && cmake --build --preset windows)
built=$SECONDS
echo "Windows build: $((built - start)) s"

(cd "$windows_build" && ctest --output-on-failure -j"$jobs") || status=1

# The Linux build, told where the Windows build is, builds the tests that run its programs:
# wine_host_test (nelvik-cli.exe against nelvik-cli, serial sends through mapped COM ports) and
# wine_gui_test (nelvik.exe under Xvfb, in a prefix of its own; fails when nelvik.exe is missing).
cmake -S "$root" -B "$linux_build" -DNELVIK_WINDOWS_BUILD_DIR="$windows_build" >/dev/null
cmake --build "$linux_build" --target wine_host_test wine_gui_test
(cd "$linux_build" && ctest --output-on-failure -R '^(wine_host_test|WineTest\.|wine_prefix_)') ||
  status=1

echo "Windows build and Wine tests: $((SECONDS - start)) s (build $((built - start)) s)"
exit $status
