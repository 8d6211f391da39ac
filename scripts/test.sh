#!/usr/bin/env bash
# Installs what is missing, builds nelvik and runs every test: the plain build, the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of every fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
jobs=$(nproc)
status=0

echo "== build and test =="
"$root/scripts/build.sh" "$root/build"
(cd "$root/build" && ctest --output-on-failure -j"$jobs") || status=1

echo "== build and test with AddressSanitizer + UndefinedBehaviorSanitizer =="
"$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DNELVIK_SANITIZE=ON -DNELVIK_BENCH=OFF
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --output-on-failure -j"$jobs") || status=1

echo "== fuzz targets =="
CC=clang CXX=clang++ "$root/scripts/build.sh" "$root/build-fuzz" -DNELVIK_FUZZ=ON -DNELVIK_GUI=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
# A fixed seed and number of runs make the test run repeatable: a failure here comes back on
# every run until it is mended. NELVIK_FUZZ_SEED=0 picks a new seed each time, for longer
# searches (with NELVIK_FUZZ_RUNS=-1 and NELVIK_FUZZ_SECONDS=600, say).
fuzz_seconds=${NELVIK_FUZZ_SECONDS:-60}
fuzz_runs=${NELVIK_FUZZ_RUNS:-100000}
fuzz_seed=${NELVIK_FUZZ_SEED:-1}
fuzz_passed=0 fuzz_failed=0
for target in "$root"/build-fuzz/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=$(mktemp -d)
  cp -r "$root/fuzz/corpus/$name/." "$corpus/" 2>/dev/null || true
  # fuzz/NAME.options gives the largest input the target is fed (a font file is 139 876 bytes;
  # libFuzzer's own default stops at 4096).
  max_len=$(sed -n 's/^max_len *= *//p' "$root/fuzz/$name.options" 2>/dev/null)
  if (cd "$root/build-fuzz" && "$target" -seed="$fuzz_seed" -runs="$fuzz_runs" -max_total_time="$fuzz_seconds" \
        -max_len="${max_len:-4096}" -print_final_stats=1 "$corpus" >"$root/build-fuzz/$name.log" 2>&1); then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$root/build-fuzz/$name.log")
    echo "fuzz $name: ok (${runs:-?} runs, seed $fuzz_seed)"; fuzz_passed=$((fuzz_passed + 1))
  else
    echo "fuzz $name: FAILED"; tail -40 "$root/build-fuzz/$name.log"; fuzz_failed=$((fuzz_failed + 1)); status=1
  fi
  rm -rf "$corpus"
done
echo "fuzz: $fuzz_passed passed, $fuzz_failed failed"
exit $status
