#!/usr/bin/env bash
# tools/fuzz.sh [SECONDS]: builds the fuzz targets in the sanitizer tree
# build-sanitize/ (Debian's clang, libFuzzer, AddressSanitizer and UBSan; see
# tools/configure_sanitize.sh), replays every file of
# tests/fuzz/corpus/<target>/ (the seeds and the regression set) through its
# target, then fuzzes every target for SECONDS each (default 10), as many
# targets at a time as there are processors. New inputs that reach new code
# are kept in build-sanitize/fuzz/corpus/, never in the source tree. Exits
# non-zero after any finding (a crash, a broken property, a leak, an input
# that takes more than 5 s or 2 GiB), naming the reproducer; a regression case
# is that file copied into the target's corpus folder once the reader is
# fixed. Prints each target's executions per second, in the targets' order.
#
#   GEARLOOM_BUILD_JOBS  parallel compile jobs and fuzzing targets at a time
#                        (default: every processor)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: tools/fuzz.sh [seconds per target, at least 1]" >&2
  exit 2
fi

jobs=${GEARLOOM_BUILD_JOBS:-$(nproc)}
build=build-sanitize
tools/configure_sanitize.sh
cmake --build "$build" --target gearloom_fuzz_targets -j"$jobs" >/dev/null

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
limits=(-timeout=5 -rss_limit_mb=2048)
out="$build/fuzz"
logs="$out/logs"
rm -rf "$logs"
mkdir -p "$logs"

# The targets, their input limits and dictionaries, as the build lists them.
targets=()
max_lens=()
dicts=()
while read -r name max_len dict; do
  [ -n "$name" ] || continue
  targets+=("$name")
  max_lens+=("$max_len")
  dicts+=("$dict")
done <"$out/targets.txt"

# Runs every file of a target's corpus folder once; when one fails, runs them
# one by one so that every failing file is named. Says what failed.
replay() {
  local target=$1 program=$2 seeds=$3
  local files=("$seeds"/*)
  if [ ! -f "${files[0]}" ]; then
    echo "fuzz $target: no seed files in $seeds"
    return 1
  fi
  if "$program" "${limits[@]}" "${files[@]}" >"$logs/$target.replay.log" 2>&1; then
    return 0
  fi
  local file status=0
  for file in "${files[@]}"; do
    if ! "$program" "${limits[@]}" "$file" >"$logs/$target.replay.log" 2>&1; then
      echo "fuzz $target: the corpus file $file fails (log: $logs/$target.replay.log)"
      status=1
    fi
  done
  return $status
}

# Replays target number $1's corpus, then fuzzes it; prints its report and
# fails after a finding or a corpus file that fails.
fuzz_target() {
  local i=$1
  local target=${targets[$i]}
  local program="$out/${target}_fuzz"
  local work="$out/corpus/$target" findings="$out/findings/$target"
  local log="$logs/$target.log" status=0
  mkdir -p "$work" "$findings"
  replay "$target" "$program" "tests/fuzz/corpus/$target" || status=1
  local started own=(-max_len="${max_lens[$i]}")
  [ -z "${dicts[$i]}" ] || own+=(-dict="${dicts[$i]}")
  started=$(date +%s)
  if "$program" "${limits[@]}" "${own[@]}" -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$findings/" "$work" "tests/fuzz/corpus/$target" \
    >"$log" 2>&1; then
    local rate
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    echo "fuzz $target: ${rate:-?} executions per second, no finding"
    return $status
  fi
  local reproducer
  reproducer=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
  echo "fuzz $target: FINDING after $(($(date +%s) - started)) s (log: $log)"
  grep -m 5 -E '^(==[0-9]+==ERROR|SUMMARY|fuzz property broken|.*runtime error)' "$log" || true
  echo "  reproducer: ${reproducer:-none written; see the log}"
  [ -z "$reproducer" ] || echo "  run it again: $program $reproducer"
  return 1
}

# As many targets at a time as there are processors, each into its own
# report; the reports are printed in the targets' order.
running=0
for i in "${!targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  (fuzz_target "$i" >"$logs/${targets[$i]}.report" 2>&1 || touch "$logs/${targets[$i]}.failed") &
  running=$((running + 1))
done
wait

failed=()
for target in "${targets[@]}"; do
  cat "$logs/$target.report"
  [ ! -e "$logs/$target.failed" ] || failed+=("$target")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
