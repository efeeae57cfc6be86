#!/usr/bin/env bash
# Installs what is needed, builds and starts Gearloom's window. Without a
# graphical display Gearloom says so and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh
exec build/gearloom "$@"
