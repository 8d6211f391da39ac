#!/usr/bin/env bash
# Runs a program of the Windows build under Wine: scripts/wine-run.sh PROGRAM.exe [ARGS...]
# (the cross build's test and build-time runner). The prefix is $WINEPREFIX when set (the test
# command makes one per run, see scripts/wine-prefix.sh); otherwise one made once for this
# user in the temporary folder and kept for later runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX=${TMPDIR:-/tmp}/nelvik-wine-$(id -u)
  export WINEPREFIX
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || "$here/wine-prefix.sh" create "$WINEPREFIX" >/dev/null 9>&-
  ) 9>"$WINEPREFIX.lock"
fi
if command -v wine >/dev/null; then wine=wine; else wine=/usr/lib/wine/wine64; fi
# The first program of a prefix starts Wine's own background programs, and they would keep its
# standard output open for good (a test runner waiting for the end of that output would wait
# for ever). Start them here with nothing attached, and keep the server a little while after
# the last program so that the next one finds them. One wrapper at a time does this: programs
# started together (ctest -j) would otherwise race to start the server.
(
  flock 9
  if ! wineserver -k0 2>/dev/null; then
    wineserver -p30 </dev/null >/dev/null 2>&1 9>&-
    "$wine" cmd /c exit 0 </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX/.nelvik-start.lock"
exec "$wine" "$@"
