#!/usr/bin/env bash
# Fails, naming the files, when a C++ file of the repository differs from what clang-format makes
# of it (.clang-format). `clang-format -i FILE...` mends them.
set -euo pipefail
cd "$(dirname "$0")/.."
unformatted=()
while IFS= read -r -d '' file; do
  clang-format --style=file "$file" | cmp -s - "$file" || unformatted+=("$file")
done < <(git ls-files -z -- '*.cpp' '*.h')
if ((${#unformatted[@]})); then
  echo "clang-format: ${#unformatted[@]} file(s) not formatted (run clang-format -i on them):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "clang-format: all files formatted"
