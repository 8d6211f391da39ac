#!/usr/bin/env bash
# The Windows installer: scripts/make-msi.sh FOLDER VERSION OUT.msi [ICON.ico]
# Packs every file of FOLDER (the folder scripts/package-windows.sh puts into the zip:
# nelvik.exe, nelvik-cli.exe, the fonts, the demo) and of its subfolder doc (the read-me and the
# licence notices) into OUT.msi with wixl, from
# packaging/windows/nelvik.wxs.in. VERSION is major.minor.patch (each 0..255 for the first two,
# 0..65535 for the third, as Windows Installer compares them); a higher one replaces a lower one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 3 ] && [ $# -le 4 ] || { sed -n '2,6p' "$0" >&2; exit 2; }
folder=$(cd "$1" && pwd) version=$2 out=$3
icon=${4:-$root/build-windows/resources/nelvik.ico}
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "$0: version x.y.z expected, not '$version'" >&2; exit 2; }
[ -f "$folder/nelvik.exe" ] || { echo "$0: no nelvik.exe in $folder" >&2; exit 1; }
[ -f "$icon" ] || { echo "$0: no icon $icon" >&2; exit 1; }

out=$(cd "$(dirname "$out")" && pwd)/${out##*/}

# wixl takes files by paths relative to the folder it runs in: a copy of the files there.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files/doc"
cp "$icon" "$work/nelvik.ico"
xml() { sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g; s/"/\&quot;/g' <<<"$1"; }
# files_xml SUBFOLDER INDENT ID_PREFIX: a File element for each file of FOLDER/SUBFOLDER.
files_xml() {
  local n=0 path name
  for path in "$folder/$1"*; do
    [ -f "$path" ] || continue
    name=${path##*/}
    cp "$path" "$work/files/$1$name"
    n=$((n + 1))
    printf '%s<File Id="%s%d" Name="%s" Source="files/%s%s"/>\n' "$2" "$3" "$n" \
      "$(xml "$name")" "$(xml "$1")" "$(xml "$name")"
  done
}
for path in "$folder"/*; do
  if [ -d "$path" ] && [ "${path##*/}" != doc ]; then
    echo "$0: $path: no folder but doc is packed" >&2
    exit 1
  fi
done
files_xml "" "              " f >"$work/files.xml"
files_xml doc/ "                " d >"$work/doc.xml"
# The next patch version, the (excluded) end of the range of this version's builds.
next_version=${version%.*}.$((${version##*.} + 1))
sed -e "s|@VERSION@|$version|g" -e "s|@NEXT_VERSION@|$next_version|g" -e "s|@ICON@|nelvik.ico|g" \
  -e "/^@FILES@\$/{r $work/files.xml" -e 'd}' -e "/^@DOC_FILES@\$/{r $work/doc.xml" -e 'd}' \
  "$root/packaging/windows/nelvik.wxs.in" \
  >"$work/nelvik.wxs"
(cd "$work" && wixl --arch x64 -o out.msi nelvik.wxs)
mv "$work/out.msi" "$out"
