#!/usr/bin/env bash
# Makes dist/nelvik_VERSION_ARCH.deb, the Debian package of the Linux programs:
#   /usr/bin/nelvik, /usr/bin/nelvik-cli          the desktop program and the command-line tool
#   /usr/share/nelvik/                             the LED fonts, demo.txt and its logo.png
#   /usr/libexec/nelvik/nelvik-start               the desktop entry's command (starts nelvik in
#                                                  the user's folder ~/nelvik, made on first start)
#   desktop entry, AppStream metainfo, the icon in the hicolor theme, manual pages, copyright
# Builds in build-deb/ with Debian's build flags (hardening included) and only the programs,
# installs with the CMake install rules (packaging/CMakeLists.txt) into a staging folder, takes
# the dependencies from the shared libraries the programs link (dpkg-shlibdeps) and packs with
# dpkg-deb. Prints the package's path as its last line. Installing it:
#   apt install ./dist/nelvik_1.0.0_amd64.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-deb
"$root/scripts/deps.sh"

# One date for the release in the metainfo, the manual pages and the changelog: the last
# commit's, so that the same tree packs to the same files.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null ||
  date +%s)}
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags=$(dpkg-buildflags --get CFLAGS) cxxflags=$(dpkg-buildflags --get CXXFLAGS)
cppflags=$(dpkg-buildflags --get CPPFLAGS) ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DNELVIK_TESTS=OFF -DNELVIK_GUI=ON -DCMAKE_C_FLAGS="$cflags $cppflags" \
  -DCMAKE_CXX_FLAGS="$cxxflags $cppflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" --target nelvik nelvik-cli nelvik_fonts nelvik_install_files

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/root
umask 022
DESTDIR=$stage cmake --install "$build" --strip >/dev/null
# As Debian's own packages are stripped: no compiler notes either.
strip --remove-section=.comment --remove-section=.note "$stage"/usr/bin/nelvik*

doc=$stage/usr/share/doc/nelvik
mkdir -p "$doc"
install -m 644 "$root/packaging/linux/copyright" "$doc/copyright"
{
  echo "nelvik ($version) unstable; urgency=medium"
  echo
  echo "  * Release $version: the desktop program nelvik and the tool nelvik-cli."
  echo
  echo " -- nelviku arendajad <arendajad@nelvik.example>  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n >"$doc/changelog.gz"
chmod 644 "$doc/changelog.gz"
find "$stage/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
find "$stage" -newermt "@$SOURCE_DATE_EPOCH" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

# dpkg-shlibdeps reads the package's name from a debian/control, made here for it alone.
mkdir -p "$work/src/debian"
printf 'Source: nelvik\n\nPackage: nelvik\nArchitecture: any\n' >"$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O -e"$stage/usr/bin/nelvik" \
  -e"$stage/usr/bin/nelvik-cli" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "$0: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

# The home page is the one the AppStream metainfo names.
homepage=$(sed -n 's:.*<url type="homepage">\(.*\)</url>.*:\1:p' \
  "$root/packaging/linux/example.nelvik.nelvik.metainfo.xml.in")
mkdir -p "$stage/DEBIAN"
cat >"$stage/DEBIAN/control" <<CONTROL
Package: nelvik
Version: $version
Architecture: $arch
Maintainer: nelviku arendajad <arendajad@nelvik.example>
Installed-Size: $(du -sk --apparent-size --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends
Section: electronics
Priority: optional
Homepage: $homepage
Description: video streams for the nelvik LED display board
 nelvik composes video streams for the nelvik LED display board (96 x 12 LEDs,
 reached over a serial line): write a script of display commands (static texts
 with entry and exit effects, sparkle and blink, running texts, pictures and
 holds), watch it play as LED dots, and load it into the board. The desktop
 program has an Estonian user interface.
 .
 nelvik-cli runs the same engine without a window: it checks and plays scripts
 in a terminal, exports GIF and PNG pictures, uploads to the board, sets its
 clock and options, and imports TrueType, OpenType, PCF and BDF fonts as LED
 fonts.
CONTROL
(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

mkdir -p "$root/dist"
deb=$root/dist/nelvik_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
