#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test twice: in the normal
# build and in a build under AddressSanitizer, UBSan and libstdc++ assertions.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DGEARLOOM_SANITIZE=ON -DGEARLOOM_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$(nproc)"
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"
