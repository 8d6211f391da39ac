#!/usr/bin/env bash
# A fuzzing campaign: runs libFuzzer targets with fresh seeds from their corpus, two at a time,
# and lists at the end what they found.
#
#   scripts/fuzz.sh [TARGET...] [--minutes N] [--merge] [--jobs J] [--build DIR]
#   scripts/fuzz.sh --summary CAMPAIGN [--merge]
#
#   TARGET      names of fuzz/*_fuzz.cpp ("compile_fuzz" or just "compile"); none: every target
#   --minutes   how long each target runs (default 10; a fraction such as 0.5 is allowed)
#   --merge     afterwards, adds to fuzz/corpus/<target> the new inputs that add coverage
#               (libFuzzer's -merge=1), so that the corpus grows from campaign to campaign
#   --jobs      targets that run at once (default 2)
#   --build     the fuzz build tree (default build-fuzz; built with the fuzz preset first,
#               unless NELVIK_FUZZ_NO_BUILD=1)
#   --summary   only the summary of a campaign folder that ran before (and the merge)
#
# Each campaign writes into DIR/campaigns/<time>/<target>/: new/ (the inputs the run found,
# the corpus in the source tree is only read), found/ (crashes, leaks, timeouts, out of memory
# and slow units, each a reproducer), log (libFuzzer's output). A target that crashes starts
# again from its corpus and new inputs for the minutes that remain, so one fault does not end
# its campaign. Slow units are inputs that take more than a second (-report_slow_units=1).
#
# The summary at the end gives, per target: inputs run, inputs a second, coverage (edges and
# features at the end), new inputs, and each finding with the command that reproduces it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The whole script is one function, read before it runs: a campaign takes long, and bash reads a
# script as it goes, so a change to this file meanwhile would otherwise reach the running one.
main() {

minutes=10
merge=0
jobs=2
build=$root/build-fuzz
targets=()
summary=
while (($#)); do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --merge) merge=1; shift ;;
    --jobs) jobs=$2; shift 2 ;;
    --build) build=$(cd "$2" 2>/dev/null && pwd || echo "$2"); shift 2 ;;
    --summary) summary=$(cd "$2" && pwd); shift 2 ;;
    -h|--help) sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("${1%_fuzz}_fuzz"); shift ;;
  esac
done
if [[ -n $summary ]]; then
  # Only the summary (and with --merge the merge) of a campaign that ran before.
  campaign=$summary
  for log in "$campaign"/*/log; do targets+=("$(basename "$(dirname "$log")")"); done
  seconds=$(awk '/^== .* s left$/ { print $(NF - 2); exit }' "$campaign/${targets[0]}/log")
elif ((${#targets[@]} == 0)); then
  for source in "$root"/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
for t in "${targets[@]}"; do
  [[ -f $root/fuzz/$t.cpp ]] || { echo "fuzz.sh: no target $t (fuzz/$t.cpp)" >&2; exit 2; }
done
[[ -n $summary ]] ||
  seconds=$(awk -v m="$minutes" 'BEGIN { s = int(m * 60); if (s < 1) s = 1; print s }')

# option TARGET KEY: a value of fuzz/TARGET.options ("key = value"), or nothing.
option() {
  local file=$root/fuzz/$1.options
  if [[ -f $file ]]; then sed -n "s/^$2 *= *\([^ ]*\).*/\1/p" "$file" | head -n 1; fi
}

if [[ -z $summary ]]; then
if [[ ${NELVIK_FUZZ_NO_BUILD:-0} != 1 ]]; then
  (cd "$root" && cmake --preset fuzz -B "$build" >/dev/null &&
    nice cmake --build "$build" --target "${targets[@]}")
fi

campaign=$build/campaigns/$(date -u +%Y%m%d-%H%M%S)
mkdir -p "$campaign/bin"
# The campaign runs copies of the targets: a build during the campaign changes nothing it runs,
# and the reproducers below name the binary that found them.
for t in "${targets[@]}"; do cp "$build/fuzz/$t" "$campaign/bin/"; done
echo "campaign: $campaign (${#targets[@]} targets, $seconds s each, $jobs at a time)"

# run_target TARGET: fuzzes one target for $seconds, starting again after a crash.
run_target() {
  local t=$1 dir=$campaign/$1
  local binary=$campaign/bin/$t max_len dict
  mkdir -p "$dir/new" "$dir/found"
  max_len=$(option "$t" max_len)
  dict=$(option "$t" dict)
  local args=(-seed=0 -max_len="${max_len:-4096}" -timeout=30 -report_slow_units=1
    -print_final_stats=1 -artifact_prefix="$dir/found/")
  [[ -n $dict ]] && args+=(-dict="$root/fuzz/dict/$dict")
  local end=$((SECONDS + seconds)) left started
  while left=$((end - SECONDS)); ((left > 0)); do
    started=$SECONDS
    echo "== $(date -u +%T) $t: $left s left" >>"$dir/log"
    nice "$binary" "${args[@]}" -max_total_time="$left" "$dir/new" "$root/fuzz/corpus/$t" \
      >>"$dir/log" 2>&1 && break
    # A run that ends at once (a corpus input that crashes) would only repeat itself.
    ((SECONDS - started >= 5)) || break
  done
  echo "== $(date -u +%T) $t: done" >>"$dir/log"
}

# Two (or --jobs) at a time: a new target starts as soon as one ends.
running=0
for t in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  echo "$(date -u +%T) start $t"
  run_target "$t" &
  running=$((running + 1))
done
wait
fi

if ((merge)); then
  for t in "${targets[@]}"; do
    max_len=$(option "$t" max_len)
    # Only inputs that add coverage to what the corpus already reaches are copied into it.
    "$campaign/bin/$t" -merge=1 -max_len="${max_len:-4096}" "$root/fuzz/corpus/$t" \
      "$campaign/$t/new" >"$campaign/$t/merge.log" 2>&1 ||
      echo "fuzz.sh: the merge of $t failed (see $campaign/$t/merge.log)" >&2
  done
fi

# inputs LOG: the inputs run, summed over the runs of the log: the last "#N" status line of each
# run (a run that crashed prints no final statistics).
inputs() {
  awk '/^== / { s += n; n = 0 } /^#[0-9]+/ { n = substr($1, 2) + 0 } END { print s + n }' "$1"
}

echo
echo "== summary =="
printf '%-22s %12s %9s %8s %9s %6s %s\n' target inputs inputs/s edges features new findings
for t in "${targets[@]}"; do
  dir=$campaign/$t
  runs=$(inputs "$dir/log")
  rate=$(awk -v r="$runs" -v s="$seconds" 'BEGIN { printf "%d", r / s }')
  # The last status line of the last run: "#N  ... cov: E ft: F corp: ..."
  cov=$(grep -E '^#[0-9]+.*cov: ' "$dir/log" | tail -n 1 |
    sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+).*/\1 \2/')
  new=$(find "$dir/new" -type f | wc -l)
  findings=$(find "$dir/found" -type f | wc -l)
  printf '%-22s %12s %9s %8s %9s %6s %s\n' "$t" "$runs" "$rate" "${cov%% *}" "${cov##* }" \
    "$new" "$findings"
done
found=0
for t in "${targets[@]}"; do
  for f in "$campaign/$t"/found/*; do
    [[ -e $f ]] || continue
    found=1
    kind=$(basename "$f" | sed -E 's/-[0-9a-f]{40}$//')
    echo "$t: $kind: $f"
    echo "  reproduce: $campaign/bin/$t $f"
  done
  if [[ -d $campaign/$t ]] && grep -q 'Slowest unit: [1-9][0-9]* s' "$campaign/$t/log"; then
    grep 'Slowest unit:' "$campaign/$t/log" | sed "s|^|  $t: |"
  fi
done
((found)) || echo "no crashes, leaks, timeouts, out-of-memory inputs or slow units"
# The fuzz build runs under the sanitizers and coverage, on a machine others may share: a slow
# unit counts as a fault when the release build is slow on it too.
((found)) && echo "(slow units are timed in the fuzz build: time them in the release build)"
if ((merge)); then
  echo "merged into fuzz/corpus: $(cd "$root" && git status --short --untracked-files=all fuzz/corpus | wc -l) new files (git status fuzz/corpus)"
fi
}

main "$@"
