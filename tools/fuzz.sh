#!/usr/bin/env bash
# tools/fuzz.sh [SECONDS]: builds the fuzz targets in build-fuzz/ (Debian's
# clang, libFuzzer, AddressSanitizer and UBSan), replays every file of
# tests/fuzz/corpus/<target>/ (the seeds and the regression set) through its
# target, then fuzzes every target for SECONDS each (default 10), one at a
# time. New inputs that reach new code are kept in build-fuzz/corpus/, never
# in the source tree. Exits non-zero after any finding (a crash, a broken
# property, a leak, an input that takes more than 5 s or 2 GiB), naming the
# reproducer; a regression case is that file copied into the target's corpus
# folder once the reader is fixed. Prints each target's executions per second.
#
#   GEARLOOM_BUILD_JOBS  parallel compile jobs (default: every processor)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: tools/fuzz.sh [seconds per target, at least 1]" >&2
  exit 2
fi

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGEARLOOM_FUZZ=ON \
  -DGEARLOOM_BENCH=OFF -DGEARLOOM_WINDOW=OFF >/dev/null
cmake --build "$build" -j"${GEARLOOM_BUILD_JOBS:-$(nproc)}" >/dev/null

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
limits=(-timeout=5 -rss_limit_mb=2048)
logs="$build/fuzz-logs"
mkdir -p "$logs"
failed=()

# The targets, their input limits and dictionaries, as the build lists them.
targets=()
max_lens=()
dicts=()
while read -r name max_len dict; do
  [ -n "$name" ] || continue
  targets+=("$name")
  max_lens+=("$max_len")
  dicts+=("$dict")
done <"$build/fuzz/targets.txt"

# Runs every file of a target's corpus folder once; when one fails, runs them
# one by one so that every failing file is named.
replay() {
  local target=$1 program=$2 seeds=$3
  local files=("$seeds"/*)
  if [ ! -f "${files[0]}" ]; then
    echo "fuzz $target: no seed files in $seeds"
    failed+=("$target (no seeds)")
    return
  fi
  if "$program" "${limits[@]}" "${files[@]}" >"$logs/$target.replay.log" 2>&1; then
    return
  fi
  local file
  for file in "${files[@]}"; do
    if ! "$program" "${limits[@]}" "$file" >"$logs/$target.replay.log" 2>&1; then
      echo "fuzz $target: the corpus file $file fails (log: $logs/$target.replay.log)"
      failed+=("$target (replay of $file)")
    fi
  done
}

for target in "${targets[@]}"; do
  replay "$target" "$build/fuzz/${target}_fuzz" "tests/fuzz/corpus/$target"
done

for i in "${!targets[@]}"; do
  target=${targets[$i]}
  program="$build/fuzz/${target}_fuzz"
  work="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  log="$logs/$target.log"
  started=$(date +%s)
  own=(-max_len="${max_lens[$i]}")
  [ -z "${dicts[$i]}" ] || own+=(-dict="${dicts[$i]}")
  if "$program" "${limits[@]}" "${own[@]}" -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$findings/" "$work" "tests/fuzz/corpus/$target" \
    >"$log" 2>&1; then
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    echo "fuzz $target: ${rate:-?} executions per second, no finding"
    continue
  fi
  reproducer=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
  echo "fuzz $target: FINDING after $(($(date +%s) - started)) s (log: $log)"
  grep -m 5 -E '^(==[0-9]+==ERROR|SUMMARY|fuzz property broken|.*runtime error)' "$log" || true
  echo "  reproducer: ${reproducer:-none written; see the log}"
  [ -z "$reproducer" ] || echo "  run it again: $program $reproducer"
  failed+=("$target")
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
