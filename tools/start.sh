#!/usr/bin/env bash
# Installs what is needed, builds and starts Gearloom's window. Without a
# graphical display Gearloom says so and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh
# Large buffers on transparent huge pages (glibc reads this at start only).
case "${GLIBC_TUNABLES:-}" in
  *glibc.malloc.hugetlb*) ;;
  *) export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1" ;;
esac
exec build/gearloom "$@"
