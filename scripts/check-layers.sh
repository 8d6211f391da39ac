#!/usr/bin/env bash
# Checks the includes of the product against its layers (ARCHITECTURE.md draws them):
#   scripts/check-layers.sh [ROOT]
# Fails, naming file:line, on an include that
#   - points up or sideways: a folder uses only folders below it, top to bottom
#       app cli tools | service | ui | resources | fontlib | device | preview | script | render | platform
#     (the three programs are peers and never use each other);
#   - reaches into the window layer from outside: ui/ui.h is its one public header, its core,
#     rules and toolkits are its own, and one toolkit never uses another's files;
#   - takes a test hook (*_testing.h) outside the tests and the folder that implements it;
#   - names a platform backend (platform/posix/, platform/win32/) from portable code: the
#     backend is chosen at link time behind a portable header (the Win32 window toolkit may use
#     platform/win32/, which it is built with);
#   - includes an operating-system or window-toolkit header outside platform/posix,
#     platform/win32, ui/fltk and ui/win32.
# tests/, bench/ and fuzz/ sit above everything and may include anything.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
folders=(app cli tools service ui resources fontlib device preview script render platform)
mapfile -t files < <(find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null |
                     LC_ALL=C sort)
((${#files[@]})) || { echo "check-layers: no sources under $root" >&2; exit 2; }
awk '
BEGIN {
  n = split("platform render script preview device fontlib resources ui service", order, " ")
  for (i = 1; i <= n; ++i) rank[order[i]] = i
  rank["app"] = rank["cli"] = rank["tools"] = n + 1
  os = "^(unistd|termios|fcntl|poll|signal|pty|dirent|netdb|pwd|windows|winsock2|ws2tcpip|io|" \
       "commctrl|commdlg|shellapi|shlobj|mmsystem|objbase)\\.h$|^(sys|arpa|netinet|FL)/"
  bad = 0
}
function fail(why) {
  printf "%s:%d: %s: %s\n", FILENAME, FNR, $0, why
  bad = 1
}
/^[ \t]*#[ \t]*include[ \t]*[<"]/ {
  line = $0
  sub(/^[ \t]*#[ \t]*include[ \t]*/, "", line)
  quoted = substr(line, 1, 1) == "\""
  path = substr(line, 2)
  sub(/[">].*$/, "", path)
  split(FILENAME, f, "/")
  top = f[1]
  dir = FILENAME; sub(/\/[^\/]*$/, "", dir)
  toolkit = (top == "ui" || top == "platform") && f[3] != "" ? top "/" f[2] : ""
  if (!quoted) {
    if (path ~ os && toolkit !~ /^(platform\/(posix|win32)|ui\/(fltk|win32))$/)
      fail("an operating-system or toolkit header outside platform/posix, platform/win32, " \
           "ui/fltk and ui/win32")
    next
  }
  split(path, p, "/")
  target = p[1]
  if (!(target in rank) || p[2] == "") next
  pdir = path; sub(/\/[^\/]*$/, "", pdir)
  if (rank[target] > rank[top]) fail(top "/ sits below " target "/ and may not use it")
  else if (rank[target] == rank[top] && target != top)
    fail(top "/ and " target "/ are programs side by side; share code through a library below")
  if (target == "ui" && top != "ui" && path != "ui/ui.h")
    fail("outside the window layer only ui/ui.h is used; its core, rules and toolkits are its own")
  if (target == "ui" && top == "ui" && p[3] != "" && dir != pdir)
    fail("a toolkit'"'"'s files are its own: the core and the other toolkits do not use them")
  if (path ~ /_testing\.h$/ && dir != pdir) fail("a test hook, for the tests only")
  if (target == "platform" && p[2] ~ /^(posix|win32)$/ && p[3] != "" && top != "platform" &&
      !(p[2] == "win32" && dir ~ /^ui\/win32/))
    fail("a platform backend is chosen at link time: include its portable header in platform/")
}
END { exit bad }
' "${files[@]}" || {
  echo "check-layers: includes against the layers (ARCHITECTURE.md); move the code or the include"
  exit 1
}
echo "check-layers: every include follows the layers"
