#!/usr/bin/env bash
# Installs what is needed, builds and starts Gearloom. Until the window lands
# this starts the engine tool: one JSON request per line on standard input.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh
exec build/gearloom-engine
