#!/usr/bin/env bash
# Installs what is missing, builds nelvik and starts it on the demo script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" run
# Only the programs and the fonts: the tests and benchmarks are the test command's.
"$root/scripts/build.sh" default -DNELVIK_TESTS=OFF

# The program looks for its fonts and settings in the current folder: give it one.
demo="$root/build/demo"
mkdir -p "$demo"
cp "$root"/build/fonts/*.ldf "$root/demo/demo.txt" "$root/demo/logo.png" "$demo/"
cd "$demo"
if [ -n "${DISPLAY:-}" ] && [ -x "$root/build/app/nelvik" ]; then
  exec "$root/build/app/nelvik" demo.txt
fi
echo "No display: playing the demo in the terminal instead of opening the window."
"$root/build/cli/nelvik-cli" check demo.txt
for f in *.ldf; do "$root/build/cli/nelvik-cli" font show "$f" --text "Tere! ÄäÕõÖöÜüŠšŽž"; done
if "$root/build/cli/nelvik-cli" play --help >/dev/null 2>&1; then
  exec "$root/build/cli/nelvik-cli" play demo.txt
fi
