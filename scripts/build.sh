#!/usr/bin/env bash
# Configures and builds one configuration of CMakePresets.json:
#   scripts/build.sh PRESET [extra cmake options...]
# PRESET is default (build/), asan (build-asan/) or fuzz (build-fuzz/).
set -euo pipefail
preset=$1; shift
cd "$(dirname "$0")/.."
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset"
