#!/usr/bin/env bash
# The Windows installer under Wine: scripts/test-msi.sh MSI LINUX_BUILD_DIR
# In the Wine prefix WINEPREFIX (scripts/test-windows.sh makes one for the run; its X display
# in DISPLAY), with the MSI that scripts/package-windows.sh made:
#   - the MSI is a per-user package that takes over no file type, and it and the zip keep the
#     read-me and the notices in the subfolder doc, where the script dialogs do not list them;
#   - the same files packed as a lower version install silently (msiexec /qn): the programs in
#     the user's programs folder, the Start-menu shortcut starting nelvik.exe there, an entry
#     among the installed programs;
#   - the MSI replaces it: the older version's files and entry are gone, and a nelvik.cfg, a
#     script and an imported font of the user's are kept byte for byte;
#   - the installed nelvik-cli.exe compiles the installed demo to the frame count of the Linux
#     build's nelvik-cli, and says the version;
#   - the lower version does not install over the MSI; another build of the same version
#     replaces it;
#   - msiexec /x removes the programs, the shortcut and the entry, and leaves the user's files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
msi=$(cd "$(dirname "${1:?usage: $0 MSI LINUX_BUILD_DIR}")" && pwd)/${1##*/}
linux_build=$(cd "${2:?usage: $0 MSI LINUX_BUILD_DIR}" && pwd)
: "${WINEPREFIX:?run in a Wine prefix (scripts/test-windows.sh makes one)}"
export WINEDEBUG=-all
# No menu entries or file types of the machine's desktop from the programs installed here.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
failures=0
expect() {  # expect WHAT COMMAND...: one line, ok or FAILED
  local what=$1; shift
  if "$@"; then echo "ok      $what"; else echo "FAILED  $what"; failures=$((failures + 1)); fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

win() { timeout 300 wine "$@" </dev/null 2>/dev/null | tr -d '\r'; }
msiexec() { timeout 300 wine msiexec "$@" </dev/null >/dev/null 2>&1; }
unix_path() { winepath -u "$1" 2>/dev/null; }
entries() { win uninstaller --list | grep -c 'Nelvik' || true; }
fails() { ! "$@"; }
# The text files of a folder beside the programs, but vana.txt (which only the older package
# below has).
text_files() {
  local f
  for f in "$1"/*.txt; do [ "${f##*/}" = vana.txt ] || echo "${f##*/}"; done
}
# What the registry says about .txt files, for the user and for the machine.
txt_keys() {
  win reg query 'HKCU\Software\Classes\.txt' /s || true
  win reg query 'HKLM\Software\Classes\.txt' /s || true
}
# link_ends LINK TEXT: a string of the shell link (ANSI or UTF-16, a folder's final backslash
# left out) ends with TEXT, letter case aside.
link_ends() {
  { strings -a -n 3 "$1"; strings -a -el -n 3 "$1"; } | sed 's/\\$//' | TEXT=$2 awk '
    BEGIN { t = tolower(ENVIRON["TEXT"]) }
    { l = tolower($0); if (length(l) >= length(t) && substr(l, length(l) - length(t) + 1) == t) found = 1 }
    END { exit !found }'
}

version=$(sed -n 's/^project(nelvik VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ "${version%%.*}" -ge 1 ] || { echo "$0: version $version: no lower version to test" >&2; exit 1; }

echo "-- the package"
properties=$(msiinfo export "$msi" Property | tr -d '\r')
# The summary's word count (msiinfo calls it Source): 8, a per-user package needing no elevation.
word_count=$(msiinfo suminfo "$msi" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
expect "per-user: no ALLUSERS property" fails grep -q '^ALLUSERS' <<<"$properties"
expect "per-user: needs no elevation (word count $word_count has 8)" \
  test $((${word_count:-0} & 8)) -eq 8
expect "takes over no file type" fails grep -qxE 'Extension|ProgId|Verb|MIME' \
  <<<"$(msiinfo tables "$msi")"
expect "product version $version" grep -qx "ProductVersion.$version" <<<"$properties"
# The File table: file, component, name (a short name may come first: "SHORT~1.TXT|long.txt").
file_table=$(msiinfo export "$msi" File | tr -d '\r' | awk -F'\t' 'NR > 3 {
  n = $3; sub(/.*\|/, "", n); print $2, n }')
for doc in LOEMIND.txt THIRD-PARTY.txt; do
  expect "$doc is in doc" grep -qx "Documents $doc" <<<"$file_table"
done
expect "no text file beside the programs but demo.txt" \
  test "$(awk '$1 == "Program" && tolower($2) ~ /\.txt$/ { print $2 }' <<<"$file_table")" = demo.txt
expect "doc is a folder of the program's folder" \
  grep -qxP 'DOCDIR\tINSTALLDIR\tdoc' <<<"$(msiinfo export "$msi" Directory | tr -d '\r')"

# The same files as a lower version, with a file the newer one does not have.
cmake -E chdir "$work" cmake -E tar xf "$root/dist/nelvik-windows.zip"
expect "the zip has the read-me and the notices in doc" \
  test -f "$work/nelvik/doc/LOEMIND.txt" -a -f "$work/nelvik/doc/THIRD-PARTY.txt"
expect "the zip has no text file beside the programs but demo.txt" \
  test "$(text_files "$work/nelvik")" = demo.txt
echo "only in the older version" >"$work/nelvik/vana.txt"
"$root/scripts/make-msi.sh" "$work/nelvik" 0.9.0 "$work/old.msi" \
  "$root/build-windows/resources/nelvik.ico"

local_app=$(win cmd /c echo '%LOCALAPPDATA%')
app_data=$(win cmd /c echo '%APPDATA%')
folder=$(unix_path "$local_app\\Programs\\nelvik")
shortcut=$(unix_path "$app_data\\Microsoft\\Windows\\Start Menu\\Programs\\Nelvik.lnk")
[ ! -e "$folder" ] || { echo "$0: $folder exists: a fresh Wine prefix expected" >&2; exit 1; }
txt_before=$(txt_keys)

echo "-- install version 0.9.0: msiexec /i old.msi /qn"
expect "installs silently" msiexec /i "$(winepath -w "$work/old.msi")" /qn
expect "the programs are in the user's programs folder" \
  test -f "$folder/nelvik.exe" -a -f "$folder/nelvik-cli.exe" -a -f "$folder/demo.txt"
expect "the Start-menu shortcut exists" test -f "$shortcut"
expect "one entry among the installed programs" test "$(entries)" = 1
for library in CLI11 giflib libpng FreeType zlib Boost nlohmann-json libmosquitto; do
  expect "the notice of $library is installed" grep -q "^==== $library" "$folder/doc/THIRD-PARTY.txt"
done
expect "the read-me is installed in doc" grep -q "nelvik-cli.exe" "$folder/doc/LOEMIND.txt"
expect "no text file beside the programs but demo.txt" \
  test "$(text_files "$folder")" = demo.txt

# The user's own files in the program's folder.
printf 'port 3\r\nchanged by the user\r\n' >"$folder/nelvik.cfg"
printf 'Tekst:   0    0    3       3 | oma | nelvik7.ldf | \r\n' >"$folder/mine.txt"
first_font=$(cd "$folder" && ls -- *.ldf | head -n1)
cp "$folder/$first_font" "$folder/imported.ldf"
printf 'x' >>"$folder/imported.ldf"
cp "$folder/nelvik.cfg" "$folder/mine.txt" "$folder/imported.ldf" "$work/"

echo "-- upgrade to $version: msiexec /i nelvik.msi /qn"
expect "installs silently" msiexec /i "$(winepath -w "$msi")" /qn
expect "the older version's own file is gone" test ! -e "$folder/vana.txt"
expect "one entry among the installed programs" test "$(entries)" = 1
for file in nelvik.cfg mine.txt imported.ldf; do
  expect "the user's $file is kept" cmp -s "$work/$file" "$folder/$file"
done
expect "nelvik-cli.exe --version" \
  test "$(cd "$folder" && win ./nelvik-cli.exe --version)" = "nelvik-cli $version"
expect "nelvik.exe --version" test "$(cd "$folder" && win ./nelvik.exe --version)" = "nelvik $version"
expect "the Start-menu shortcut exists" test -f "$shortcut"
expect "the shortcut starts nelvik.exe" \
  link_ends "$shortcut" "$local_app\\Programs\\nelvik\\nelvik.exe"
expect "the shortcut's working folder is the program's" \
  link_ends "$shortcut" "$local_app\\Programs\\nelvik"
txt_after=$(txt_keys)
expect ".txt files open as before" test "$txt_before" = "$txt_after"

mkdir "$work/linux"
cp "$linux_build"/fonts/*.ldf "$root/demo/demo.txt" "$root/demo/logo.png" "$work/linux/"
linux_frames=$(cd "$work/linux" && "$linux_build/cli/nelvik-cli" frames demo.txt 2>/dev/null)
installed_frames=$(cd "$folder" && win ./nelvik-cli.exe frames demo.txt)
echo "Linux: $linux_frames; installed nelvik-cli.exe: $installed_frames"
expect "the installed demo compiles to the Linux build's frame count" \
  test -n "$linux_frames" -a "$linux_frames" = "$installed_frames"

echo "-- the older version over the newer: msiexec /i old.msi /qn"
expect "refused" fails msiexec /i "$(winepath -w "$work/old.msi")" /qn
expect "the newer version stays" \
  test "$(cd "$folder" && win ./nelvik-cli.exe --version)" = "nelvik-cli $version"

echo "-- another build of $version over it (a new product code, the same version)"
rm "$work/nelvik/vana.txt"
"$root/scripts/make-msi.sh" "$work/nelvik" "$version" "$work/rebuilt.msi" \
  "$root/build-windows/resources/nelvik.ico"
for package in rebuilt.msi nelvik.msi; do
  path=$work/rebuilt.msi
  [ "$package" = nelvik.msi ] && path=$msi
  expect "$package installs silently" msiexec /i "$(winepath -w "$path")" /qn
  expect "$package: one entry among the installed programs" test "$(entries)" = 1
  expect "$package: the user's nelvik.cfg is kept" cmp -s "$work/nelvik.cfg" "$folder/nelvik.cfg"
done

echo "-- remove: msiexec /x nelvik.msi /qn"
expect "removes silently" msiexec /x "$(winepath -w "$msi")" /qn
for file in nelvik.exe nelvik-cli.exe demo.txt logo.png doc/LOEMIND.txt doc/THIRD-PARTY.txt \
  "$first_font"; do
  expect "$file is removed" test ! -e "$folder/$file"
done
expect "the folder doc is removed" test ! -e "$folder/doc"
expect "the Start-menu shortcut is removed" test ! -e "$shortcut"
expect "no entry among the installed programs" test "$(entries)" = 0
for file in nelvik.cfg mine.txt imported.ldf; do
  expect "the user's $file stays" cmp -s "$work/$file" "$folder/$file"
done

if ((failures)); then
  echo "$failures check(s) of the Windows installer failed"
  exit 1
fi
echo "Windows installer: every check passed"
