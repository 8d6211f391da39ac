#!/usr/bin/env bash
# Debian's sources of the libraries that the Windows build compiles itself (Debian has no
# mingw-w64 build of them), with Debian's patches applied:
#   scripts/third-party-sources.sh [--dir DIR] [--refresh] PACKAGE...
# For each source package (for example giflib, libpng1.6) it prints one line "PACKAGE VERSION
# TREE". A tree already in DIR (default build-third-party/ beside the sources, which git ignores)
# is used as it is; --refresh fetches again.
#
# The packages come by name through apt-get, from the archives this machine already uses: a
# deb-src entry is made for each of the machine's own deb entries in a scratch apt state inside
# DIR, so nothing of the machine's apt setup changes. apt checks every file it downloads against
# the signed source index; dpkg-source unpacks the tree and applies Debian's patches.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build-third-party
refresh=0
packages=()
while (($#)); do
  case $1 in
    --dir) dir=$2; shift 2 ;;
    --refresh) refresh=1; shift ;;
    -*) echo "usage: $0 [--dir DIR] [--refresh] PACKAGE..." >&2; exit 2 ;;
    *) packages+=("$1"); shift ;;
  esac
done
((${#packages[@]})) || { echo "usage: $0 [--dir DIR] [--refresh] PACKAGE..." >&2; exit 2; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

say() { echo "third-party-sources: $*" >&2; }

# The tree of one package already in the cache: DIR/PACKAGE with its version in DIR/PACKAGE.version.
cached() { [ -d "$dir/$1" ] && [ -s "$dir/$1.version" ]; }

todo=()
for p in "${packages[@]}"; do
  if ((refresh)) || ! cached "$p"; then todo+=("$p"); fi
done

if ((${#todo[@]})); then
  for tool in apt-get apt-cache dpkg-source; do
    command -v "$tool" >/dev/null || { say "$tool is missing (Debian's apt and dpkg-dev)"; exit 1; }
  done
  apt_dir=$dir/apt
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  : >"$apt_dir/sources.list"
  # Every deb entry of the machine, as a deb-src entry: one-line lists and deb822 files.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt_dir/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*[[:space:]]deb([[:space:]]|$)/ && !/(^|\n)Enabled:[[:space:]]*no/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
      "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
  done
  apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=$(id -un)"
    -o "Debug::NoLocking=1"
  )
  start=$SECONDS
  say "reading the source indexes of the machine's archives"
  # A source that lists no sources (a third-party archive) fails the update, but the ones that
  # matter may still be there: whether a package can be had is checked below, by name.
  apt-get "${apt_options[@]}" -q update >"$apt_dir/update.log" 2>&1 ||
    say "apt-get update reported errors (see $apt_dir/update.log); going on with what it read"

  for p in "${todo[@]}"; do
    # Every version the indexes list, newest first: the newest one listed can still be missing
    # from the server, so each is tried in turn.
    mapfile -t versions < <(apt-cache "${apt_options[@]}" showsrc --only-source "$p" 2>/dev/null |
      sed -n 's/^Version: //p' | sort -u)
    sorted=()
    for v in "${versions[@]}"; do
      i=${#sorted[@]}
      sorted+=("$v")
      while ((i > 0)) && dpkg --compare-versions "${sorted[i - 1]}" lt "$v"; do
        sorted[i]=${sorted[i - 1]}; i=$((i - 1)); sorted[i]=$v
      done
    done
    if ((${#sorted[@]} == 0)); then
      say "no source package named $p in the machine's archives (see $apt_dir/update.log)"
      exit 1
    fi
    work=$dir/$p.download
    taken=
    for v in "${sorted[@]}"; do
      rm -rf "$work"
      mkdir -p "$work"
      if (cd "$work" && apt-get "${apt_options[@]}" -q --download-only source "$p=$v" \
        >"$work.log" 2>&1); then
        taken=$v
        break
      fi
      say "$p $v could not be downloaded; trying an older version"
    done
    if [ -z "$taken" ]; then
      say "none of the listed versions of $p could be downloaded (${sorted[*]}); see $work.log"
      exit 1
    fi
    dsc=$(ls "$work"/*.dsc)
    rm -rf "$dir/$p" "$dir/$p.version"
    if ! dpkg-source --no-copy -x "$dsc" "$dir/$p" >"$work.log" 2>&1; then
      say "dpkg-source could not unpack $p $taken; see $work.log"
      exit 1
    fi
    echo "$taken" >"$dir/$p.version"
    rm -rf "$work" "$work.log"
    say "took $p $taken (newest listed: ${sorted[0]})"
  done
  say "fetched and unpacked in $((SECONDS - start)) s"
fi

for p in "${packages[@]}"; do
  echo "$p $(cat "$dir/$p.version") $dir/$p"
done
