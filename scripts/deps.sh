#!/usr/bin/env bash
# Installs the Debian 12 packages that nelvik needs, if any is missing:
#   scripts/deps.sh run     what building and running the programs needs (scripts/run.sh)
#   scripts/deps.sh [test]  that and everything the tests need (scripts/test.sh)
set -euo pipefail
set_name=${1:-test}
run_packages=(
  cmake ninja-build g++
  libfltk1.3-dev fluid libgif-dev libpng-dev libcli11-dev libfreetype-dev
  # The service (nelvik-cli serve): its HTTP server (Boost.Beast, header only; the Windows build
  # takes the same headers) and JSON
  libboost1.81-dev nlohmann-json3-dev pkg-config
  # Its MQTT adapter
  libmosquitto-dev
)
test_packages=(
  # The HTTP client of the service's tests and benchmark
  libcpp-httplib-dev
  clang libclang-rt-14-dev clang-format ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool imagemagick
  # A window manager for trying the desktop program by hand under Xvfb (keyboard focus, frames)
  openbox
  # A serial server on the network for the tests of boards reached over TCP and RFC 2217
  ser2net
  # The service's page: its script checked by eslint; the browser test drives chromium
  eslint chromium chromium-driver python3-selenium
  # The service's HTTPS test makes a certificate
  openssl
  # The service's MQTT tests: a broker of their own and its command-line clients
  mosquitto mosquitto-clients
  # ... and Home Assistant's template language, to render the select's state as it would
  python3-jinja2
  # The GIF export benchmark compares with gifsicle -O3
  gifsicle
  # Fonts of every kind the font import reads: TrueType, OpenType (CFF), OpenType bitmap, PCF
  fonts-dejavu-core fonts-urw-base35 fonts-terminus-otb xfonts-base
  # The Windows build: mingw-w64 cross compiler, Debian's sources of the libraries it compiles
  # (apt-get source, dpkg-source), and Wine to run its tests
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev dpkg-dev wine wine64
  # The installers: the MSI (wixl, and msitools to read it back) and the .deb (manual page of
  # nelvik-cli, lintian, the desktop entry's and the metainfo's validators)
  wixl
  msitools
  help2man
  lintian
  desktop-file-utils
  appstream
)
case $set_name in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
