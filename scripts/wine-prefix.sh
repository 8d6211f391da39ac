#!/usr/bin/env bash
# A Wine prefix for running the Windows build on Linux, and its serial ports.
#
#   scripts/wine-prefix.sh create [DIR]         make a prefix (in DIR, else in a new temporary
#                                               folder) and print its path; takes seconds, so
#                                               make one per test run and share it
#   scripts/wine-prefix.sh map-com DIR N DEVICE make COMn of the prefix DIR the device DEVICE
#                                               (a pseudo-terminal's slave, e.g. /dev/pts/3)
#   scripts/wine-prefix.sh remove DIR           stop the prefix's programs, delete it
#
# map-com writes HKLM\Software\Wine\Ports\COMn (what Wine reads when it starts) and points
# the prefix's device link for COMn at DEVICE at once, so programs started after it (with the
# server running or not) open DEVICE as \\.\COMn.
#
# Wine gives the machine's serial ports (/dev/ttyS*) to every COM number nobody mapped. So
# that no test can ever reach them, create maps COM1..COM15 (every port number the programs
# know) to /dev/null, which opens but is no serial port: a send there fails before it writes.
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
# No .NET or HTML engine: nothing here needs them, and asking for them stalls the first start.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

wine_program() {
  if command -v wine >/dev/null; then echo wine; else echo /usr/lib/wine/wine64; fi
}

drop_system_ports() {
  local link
  for link in "$1"/dosdevices/com*; do
    [ -L "$link" ] || continue
    case $(readlink "$link") in /dev/ttyS*) rm -f "$link" ;; esac
  done
}

case ${1:-} in
  create)
    dir=${2:-$(mktemp -d "${TMPDIR:-/tmp}/nelvik-wine.XXXXXX")}
    mkdir -p "$dir"
    WINEPREFIX=$dir wineboot -i >/dev/null 2>&1
    reg=$dir/nelvik-ports.reg
    {
      printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n'
      for n in $(seq 1 15); do printf '"COM%d"="/dev/null"\n' "$n"; done
    } >"$reg"
    WINEPREFIX=$dir "$(wine_program)" regedit /S "$reg" >/dev/null 2>&1
    WINEPREFIX=$dir wineserver -w
    drop_system_ports "$dir"
    for n in $(seq 1 15); do ln -sfn /dev/null "$dir/dosdevices/com$n"; done
    echo "$dir"
    ;;
  map-com)
    [ $# -eq 4 ] || { echo "usage: $0 map-com DIR N DEVICE" >&2; exit 2; }
    dir=$2 n=$3 device=$4
    [[ $n =~ ^[0-9]+$ ]] || { echo "$0: port number expected, not '$n'" >&2; exit 2; }
    WINEPREFIX=$dir "$(wine_program)" reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ \
      /d "$device" /f >/dev/null 2>&1
    mkdir -p "$dir/dosdevices"
    ln -sfn "$device" "$dir/dosdevices/com$n"
    drop_system_ports "$dir"
    ;;
  remove)
    [ $# -eq 2 ] || { echo "usage: $0 remove DIR" >&2; exit 2; }
    WINEPREFIX=$2 wineserver -k 2>/dev/null || true
    rm -rf "$2"
    ;;
  *)
    sed -n '2,16p' "$0" >&2
    exit 2
    ;;
esac
