#!/usr/bin/env bash
# The Debian package, built and checked without installing it (that would change the machine;
# the README says how to install it):
#   scripts/test-debian.sh [LINUX_BUILD_DIR]
# builds it (scripts/package-debian.sh), then checks that lintian reports no error (its
# warnings are shown), desktop-file-validate and `appstreamcli validate --no-net` pass, the
# package holds what it should and depends on the libraries its programs link, both programs
# answer --version with the project's version, the packed nelvik-cli compiles the packed demo
# with the packed fonts to the frame count of LINUX_BUILD_DIR's nelvik-cli (when given), and the
# desktop entry's command makes the user's folder without replacing a file of the user's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=${1:+$(cd "$1" && pwd)}
failures=0
# expect WHAT COMMAND...: one line, ok or FAILED.
expect() {
  local what=$1; shift
  if "$@"; then echo "ok      $what"; else echo "FAILED  $what"; failures=$((failures + 1)); fi
}

deb=$("$root/scripts/package-debian.sh" | tail -n1)
echo "package: $deb"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$(sed -n 's/^project(nelvik VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

echo "-- lintian"
lintian --fail-on error --display-info --tag-display-limit 0 "$deb" | tee "$work/lintian" || true
expect "lintian: no error" bash -c "! grep -q '^E: ' '$work/lintian'"

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -f "$deb" >"$work/control"
pkg=$work/root
id=example.nelvik.nelvik

echo "-- contents"
wanted=(
  usr/bin/nelvik usr/bin/nelvik-cli usr/libexec/nelvik/nelvik-start
  usr/share/nelvik/demo.txt usr/share/nelvik/logo.png
  usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml
  usr/share/man/man1/nelvik.1.gz usr/share/man/man1/nelvik-cli.1.gz
  usr/share/doc/nelvik/copyright usr/share/doc/nelvik/changelog.gz
  usr/lib/systemd/system/nelvik.service usr/lib/sysusers.d/nelvik.conf
)
for font in "$root"/fonts/*.font; do
  name=${font##*/}
  wanted+=("usr/share/nelvik/${name%.font}.ldf")
done
for size in 16 24 32 48 64 128 256; do
  wanted+=("usr/share/icons/hicolor/${size}x${size}/apps/nelvik.png")
done
for path in "${wanted[@]}"; do expect "holds /$path" test -f "$pkg/$path"; done
for program in usr/bin/nelvik usr/bin/nelvik-cli usr/libexec/nelvik/nelvik-start; do
  expect "/$program is executable" test -x "$pkg/$program"
done
# The icons are the sizes their folders say.
for size in 16 256; do
  expect "icon ${size}x${size} is $size x $size pixels" \
    test "$(identify -format '%wx%h' "$pkg/usr/share/icons/hicolor/${size}x${size}/apps/nelvik.png")" \
    = "${size}x${size}"
done
# No file outside the folders a package of this kind may use.
expect "nothing outside /usr/bin, /usr/libexec/nelvik, /usr/share and the service's unit and user" \
  bash -c "! (cd '$pkg' && find . -type f |
             grep -vE '^\./usr/(bin|libexec/nelvik|share|lib/systemd/system|lib/sysusers\.d)/')"
depends=$(sed -n 's/^Depends: //p' "$work/control")
echo "Depends: $depends"
for library in libc6 'libstdc\+\+6' libfltk1.3 libfreetype6 libpng16-16 libgif7; do
  expect "depends on $library (dpkg-shlibdeps)" grep -qE "(^|, )$library( |,|$)" <<<"$depends"
done

echo "-- the service's unit"
# Verified against the package's own files beside the system's units (the program it starts is
# the packed one); not enabled: nothing starts it on install.
mkdir -p "$work/units/usr/bin" "$work/units/usr/lib/systemd" "$work/units/etc/systemd/system"
cp -r /usr/lib/systemd/system "$work/units/usr/lib/systemd/"
cp "$pkg/usr/lib/systemd/system/nelvik.service" "$work/units/usr/lib/systemd/system/"
cp "$pkg/usr/bin/nelvik-cli" "$work/units/usr/bin/"
expect "systemd-analyze verify nelvik.service" \
  systemd-analyze verify --man=no --root="$work/units" nelvik.service
expect "the unit runs nelvik-cli serve as user nelvik in group dialout, hardened" bash -c "
  u='$pkg/usr/lib/systemd/system/nelvik.service'
  grep -qx 'User=nelvik' \$u && grep -qx 'SupplementaryGroups=dialout' \$u &&
  grep -qx 'NoNewPrivileges=yes' \$u && grep -qx 'ProtectSystem=strict' \$u &&
  grep -qx 'ProtectHome=yes' \$u && grep -qx 'PrivateTmp=yes' \$u &&
  grep -qx 'ReadWritePaths=/var/lib/nelvik' \$u && grep -q '^ExecStart=/usr/bin/nelvik-cli serve' \$u"
# The ports' lock folder: the service's locks meet the desktop program's and the CLI's (their
# lock is in /run/lock wherever it is writable), not a private /tmp of its own.
expect "the unit may write /run/lock, the ports' lock folder" bash -c "
  u='$pkg/usr/lib/systemd/system/nelvik.service'
  grep -qx 'ReadWritePaths=/run/lock' \$u &&
  grep -q '/run/lock' '$root/platform/posix/port_lock.cpp'"
expect "the unit keeps /dev closed but for the serial ports" bash -c "
  u='$pkg/usr/lib/systemd/system/nelvik.service'
  grep -qx 'DevicePolicy=closed' \$u &&
  for d in ttyS ttyUSB ttyACM ttyAMA; do grep -qx \"DeviceAllow=char-\$d rw\" \$u || exit 1; done"
exposure=$(systemd-analyze security --offline=yes --root="$work/units" nelvik.service 2>/dev/null |
           sed -n 's/.*Overall exposure level for nelvik.service: \([0-9.]*\).*/\1/p')
echo "systemd-analyze security: exposure $exposure"
expect "systemd-analyze security --offline=yes: exposure 2.0 at most" \
  awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 2.0) }'
expect "no maintainer script enables or starts it" bash -c "! dpkg-deb -I '$deb' | grep -q postinst"

echo "-- desktop entry and metainfo"
expect "desktop-file-validate" desktop-file-validate "$pkg/usr/share/applications/$id.desktop"
expect "appstreamcli validate --no-net" \
  appstreamcli validate --no-net --pedantic "$pkg/usr/share/metainfo/$id.metainfo.xml"
exec_line=$(sed -n 's/^Exec=//p' "$pkg/usr/share/applications/$id.desktop")
expect "the desktop entry runs /usr/libexec/nelvik/nelvik-start" \
  test "$exec_line" = /usr/libexec/nelvik/nelvik-start
expect "the metainfo names release $version and a screenshot" \
  bash -c "grep -q '<release version=\"$version\" date=\"[0-9-]*\"' '$pkg/usr/share/metainfo/$id.metainfo.xml' &&
           grep -q '<image>[a-z]*:.*[.]png</image>' '$pkg/usr/share/metainfo/$id.metainfo.xml'"

echo "-- programs"
expect "nelvik --version" test "$("$pkg/usr/bin/nelvik" --version)" = "nelvik $version"
expect "nelvik-cli --version" test "$("$pkg/usr/bin/nelvik-cli" --version)" = "nelvik-cli $version"
mkdir "$work/demo"
cp "$pkg"/usr/share/nelvik/* "$work/demo/"
packed_frames=$(cd "$work/demo" && "$pkg/usr/bin/nelvik-cli" frames demo.txt 2>/dev/null)
echo "packed nelvik-cli, packed demo: $packed_frames"
expect "the packed demo compiles" grep -qE '^frameCount [1-9][0-9]*$' <<<"$packed_frames"
if [ -n "$linux_build" ]; then
  mkdir "$work/built"
  cp "$linux_build"/fonts/*.ldf "$root/demo/demo.txt" "$root/demo/logo.png" "$work/built/"
  built_frames=$(cd "$work/built" && "$linux_build/cli/nelvik-cli" frames demo.txt 2>/dev/null)
  expect "same frame count as the Linux build ($built_frames)" test "$packed_frames" = "$built_frames"
fi

echo "-- the desktop entry's command (nelvik-start)"
# The packed launcher in a copy of the package whose nelvik only says where it runs and with
# what.
fake=$work/fake
mkdir -p "$fake/usr/bin" "$fake/usr/libexec/nelvik" "$fake/usr/share"
cp "$pkg/usr/libexec/nelvik/nelvik-start" "$fake/usr/libexec/nelvik/"
cp -r "$pkg/usr/share/nelvik" "$fake/usr/share/"
printf '#!/bin/sh\necho "in $(pwd): $*"\n' >"$fake/usr/bin/nelvik"
chmod +x "$fake/usr/bin/nelvik"
start=$fake/usr/libexec/nelvik/nelvik-start
shipped=$(cd "$pkg/usr/share/nelvik" && ls | LC_ALL=C sort)

home=$work/home1
mkdir "$home"
out=$(HOME=$home "$start")
expect "first start: runs nelvik in ~/nelvik" test "$out" = "in $home/nelvik: "
expect "first start: ~/nelvik holds the shipped fonts, demo and logo" \
  test "$(cd "$home/nelvik" && ls | LC_ALL=C sort)" = "$shipped"
expect "first start: the copies are the shipped files" \
  diff -r "$pkg/usr/share/nelvik" "$home/nelvik"

# The user's own files, and files of shipped names that the user changed, stay as they are;
# a shipped file missing from the folder is copied again.
home=$work/home2
mkdir -p "$home/nelvik"
echo "my settings" >"$home/nelvik/nelvik.cfg"
echo "my demo" >"$home/nelvik/demo.txt"
first_font=$(cd "$pkg/usr/share/nelvik" && ls -- *.ldf | head -n1)
echo "my font" >"$home/nelvik/$first_font"
ln -s nowhere "$home/nelvik/logo.png"
echo "my script" >"$home/nelvik/mine.txt"
out=$(HOME=$home "$start")
expect "again: runs nelvik in ~/nelvik" test "$out" = "in $home/nelvik: "
expect "again: the user's nelvik.cfg, demo.txt, font and script are unchanged" \
  test "$(cat "$home/nelvik/nelvik.cfg" "$home/nelvik/demo.txt" "$home/nelvik/$first_font" \
    "$home/nelvik/mine.txt")" = "$(printf 'my settings\nmy demo\nmy font\nmy script')"
expect "again: a link of the user's named like a shipped file stays a link" \
  test "$(readlink "$home/nelvik/logo.png")" = nowhere
for font in "$pkg"/usr/share/nelvik/*.ldf; do
  name=${font##*/}
  [ "$name" = "$first_font" ] && continue
  expect "again: the missing $name is copied" cmp -s "$font" "$home/nelvik/$name"
done

# A file named relative to where the command was started; NELVIK_HOME names another folder.
mkdir -p "$work/elsewhere"
out=$(cd "$work/elsewhere" && HOME=$work/home1 NELVIK_HOME=$work/other "$start" show.txt)
expect "NELVIK_HOME, relative file: runs there with the file's full name" \
  test "$out" = "in $work/other: $work/elsewhere/show.txt"
expect "NELVIK_HOME: the folder holds the demo" test -f "$work/other/demo.txt"
# A folder that cannot be made: the launcher fails instead of starting nelvik elsewhere.
touch "$work/home3"
expect "a file where the folder should be: fails, nelvik not started" \
  bash -c "! HOME='$work/home3' NELVIK_HOME='$work/home3/nelvik' '$start' 2>/dev/null | grep -q ."
# The real launcher of the package starts the real program beside it.
expect "the packed nelvik-start starts the packed nelvik" \
  test "$(HOME=$work/home4 "$pkg/usr/libexec/nelvik/nelvik-start" --version)" = "nelvik $version"

if ((failures)); then
  echo "$failures check(s) of the Debian package failed"
  exit 1
fi
echo "Debian package: every check passed"
