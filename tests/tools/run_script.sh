#!/usr/bin/env bash
# Feeds NAME.requests to the engine tool (with the flags in NAME.args, when
# present) and compares every reply line with NAME.expected, byte for byte.
set -euo pipefail
tool=$1
requests=$2
base=${requests%.requests}
args=()
if [ -f "$base.args" ]; then read -ra args < "$base.args"; fi
diff -u "$base.expected" <("$tool" "${args[@]}" < "$requests")
