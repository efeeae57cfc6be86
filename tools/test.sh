#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the unit tests, the
# scripted engine checks, the page bridge under Node, the page in Debian's
# chromium against the test host, and the real window under Xvfb. The C++
# tests then run a second time in the sanitizer tree (clang under
# AddressSanitizer, UBSan and libstdc++ assertions; without the window and the
# browser). Last, every reader's fuzz target, built in that same tree,
# replays its corpus and is fuzzed for 10 seconds (tools/fuzz.sh).
#
# Each stage says how long it took as it ends, and the run so far.
set -euo pipefail
cd "$(dirname "$0")/.."

run_started=$(date +%s)
stage_started=$run_started
stage=setup

minutes() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }

# Ends the stage that is running: says its wall time, then starts the next.
stage_done() {
  local now
  now=$(date +%s)
  echo "test.sh: $stage took $(minutes $((now - stage_started))) ($(minutes $((now - run_started))) in all)"
  stage=$1
  stage_started=$now
}
trap 'echo "test.sh: $stage failed after $(minutes $(($(date +%s) - stage_started)))" >&2' ERR

tools/setup.sh
npm ci --prefix tests/browser --no-audit --no-fund --loglevel=error
stage_done "release build"

tools/build.sh
stage_done "release tests"

ctest --test-dir build --output-on-failure -j"$(nproc)"
stage_done "sanitizer build"

tools/configure_sanitize.sh
cmake --build build-sanitize -j"$(nproc)"
stage_done "sanitizer tests"

ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"
stage_done "fuzz build"

cmake --build build-sanitize --target gearloom_fuzz_targets -j"$(nproc)" >/dev/null
stage_done "fuzz run"

tools/fuzz.sh 10
stage_done ""
echo "test.sh: every stage passed in $(minutes $(($(date +%s) - run_started)))"
