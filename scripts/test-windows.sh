#!/usr/bin/env bash
# The Windows build and its tests under Wine: scripts/test-windows.sh LINUX_BUILD_DIR
#   1. cross-builds nelvik for Windows with mingw-w64 (the preset windows, into build-windows)
#   2. runs the engine's tests there under Wine (ctest, through scripts/wine-run.sh)
#   3. from LINUX_BUILD_DIR (an existing Linux build): nelvik-cli.exe against the Linux
#      nelvik-cli, and serial sends through COM ports mapped to pseudo-terminals
#   4. packs the zip and the MSI (scripts/package-windows.sh) and installs, upgrades and removes
#      the MSI silently (scripts/test-msi.sh)
# Everything runs in one Wine prefix made in a temporary folder for this run and removed after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=$(cd "${1:?usage: $0 LINUX_BUILD_DIR}" && pwd)
windows_build=$root/build-windows
jobs=$(nproc)
status=0
start=$SECONDS

# Wine spells Windows file names in the Unix locale's character set: a UTF-8 locale, so that
# names in any letters can be made (the tests make some). A test that wants another locale for
# the ANSI code page sets it for its own program.
export LC_ALL=C.UTF-8
WINEPREFIX=$("$root/scripts/wine-prefix.sh" create)
export WINEPREFIX
xvfb=
trap '[ -z "$xvfb" ] || kill "$xvfb"; "$root/scripts/wine-prefix.sh" remove "$WINEPREFIX"' EXIT
# The window-layer contract (ui_contract_win32_test) makes real windows, and Wine draws them on
# an X display: a virtual one for this run (-noreset: it stays as it is between clients).
# Windows not handed to a window manager (there is none): Wine then closes a box at once instead
# of waiting two seconds for a manager to take it away.
Xvfb -displayfd 8 -screen 0 1024x768x24 -nolisten tcp -noreset 8>"$WINEPREFIX/.display" \
  >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$WINEPREFIX/.display" ] && break; sleep 0.1; done
DISPLAY=:$(head -n1 "$WINEPREFIX/.display")
export DISPLAY
WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
  </dev/null >/dev/null 2>&1
WINEDEBUG=-all wineserver -w
# One server for the whole run, its background programs started with nothing attached (see
# scripts/wine-run.sh): every program start then costs a fraction of a second.
WINEDEBUG=-all wineserver -p </dev/null >/dev/null 2>&1
WINEDEBUG=-all wine cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
echo "Wine prefix $WINEPREFIX ready after $((SECONDS - start)) s"

# The windows preset (build-windows); without the Win32 window layer in the tree, no nelvik.exe.
gui=()
compgen -G "$root/ui/win32/*.cpp" >/dev/null || gui=(-DNELVIK_GUI=OFF)
(cd "$root" && cmake --preset windows "${gui[@]}" >/dev/null && cmake --build --preset windows)
built=$SECONDS
echo "Windows build: $((built - start)) s"

(cd "$windows_build" && ctest --output-on-failure -j"$jobs") || status=1

# The Linux build, told where the Windows build is, builds the tests that run its programs:
# wine_host_test (nelvik-cli.exe against nelvik-cli, serial sends through mapped COM ports) and
# wine_gui_test (nelvik.exe under Xvfb, in this run's prefix; fails when nelvik.exe is missing).
cmake -S "$root" -B "$linux_build" -DNELVIK_WINDOWS_BUILD_DIR="$windows_build" >/dev/null
cmake --build "$linux_build" --target wine_host_test wine_gui_test
(cd "$linux_build" && NELVIK_WINE_PREFIX=$WINEPREFIX ctest --output-on-failure \
  -R '^(wine_host_test|WineTest\.|wine_prefix_)') || status=1

# The installer of this build: silent install, upgrade from a lower version keeping the user's
# files, the installed programs against the Linux build, removal.
if "$root/scripts/package-windows.sh" >/dev/null; then
  "$root/scripts/test-msi.sh" "$root/dist/nelvik.msi" "$linux_build" || status=1
else
  echo "scripts/package-windows.sh failed"
  status=1
fi

echo "Windows build and Wine tests: $((SECONDS - start)) s (build $((built - start)) s)"
exit $status
