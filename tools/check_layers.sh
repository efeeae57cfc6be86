#!/usr/bin/env bash
# Checks that engine/ keeps its folder order: a module includes only modules
# of its own folder or of folders below it, and no source lies at engine/'s
# top level. Prints every offending line and exits 1 when there is one.
#
#   tools/check_layers.sh [repository root]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root/engine"

# Bottom to top; the same order as engine/CMakeLists.txt.
order=(core tables logs analysis models garage session explain ops)
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done

status=0
for file in *; do
  if [[ -f "$file" && "$file" != CMakeLists.txt ]]; then
    echo "engine/$file: sources belong in a subsystem folder"
    status=1
  fi
done

while IFS= read -r -d '' file; do
  folder="${file%%/*}"
  if [[ -z "${rank[$folder]+set}" ]]; then
    echo "engine/$file: folder '$folder' is not in the layer order"
    status=1
    continue
  fi
  while IFS= read -r line; do
    number="${line%%:*}"
    target="${line#*\"engine/}"
    target="${target%%/*}"
    if [[ -z "${rank[$target]+set}" ]]; then
      echo "engine/$file:$number: includes 'engine/$target', which is no engine folder"
      status=1
    elif ((rank[$target] > rank[$folder])); then
      echo "engine/$file:$number: $folder includes $target, which lies above it"
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"engine/' "$file" || true)
done < <(find . -mindepth 2 \( -name '*.h' -o -name '*.cpp' \) -printf '%P\0')

exit "$status"
