#!/usr/bin/env bash
# Configures the sanitizer tree in build-sanitize/: clang at -O1 under
# AddressSanitizer, UBSan and libstdc++ assertions, without the window and the
# benchmarks. The same tree holds the fuzz targets (built only on request, by
# the target gearloom_fuzz_targets), so the libraries are compiled once for
# the sanitizer tests and the fuzzing. A tree configured earlier with another compiler is
# configured anew.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-sanitize
if [ -f "$build/CMakeCache.txt" ] &&
  ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DGEARLOOM_SANITIZE=ON \
  -DGEARLOOM_FUZZ=ON -DGEARLOOM_BENCH=OFF -DGEARLOOM_WINDOW=OFF >/dev/null
