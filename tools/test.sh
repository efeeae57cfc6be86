#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the unit tests, the
# scripted engine checks, the page bridge under Node, the page in Debian's
# chromium against the test host, and the real window under Xvfb. The C++
# tests then run a second time in a build under AddressSanitizer, UBSan and
# libstdc++ assertions (without the window and the browser). Last, every
# reader's fuzz target replays its corpus and is fuzzed for 10 seconds
# (tools/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
npm ci --prefix tests/browser --no-audit --no-fund --loglevel=error
tools/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DGEARLOOM_SANITIZE=ON -DGEARLOOM_BENCH=OFF -DGEARLOOM_WINDOW=OFF >/dev/null
cmake --build build-sanitize -j"$(nproc)"
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"

tools/fuzz.sh 10
