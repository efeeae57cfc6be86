#!/usr/bin/env bash
# Checks that the source trees keep their layer order. The trees stand in
# the order engine, net, shell: a tree includes only itself and the trees
# before it. Within engine/ and shell/, a module includes only modules of
# its own folder or of folders below it, and no source lies at the tree's
# top level; net/ is one folder. Prints every offending line and exits 1
# when there is one.
#
#   tools/check_layers.sh [repository root] [tree ...]   (all three by default)
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
shift || true
trees=("$@")
((${#trees[@]})) || trees=(engine net shell)

# Bottom to top; the same orders as engine/CMakeLists.txt and
# shell/CMakeLists.txt (gtk/ builds on all of the shell's core).
tree_order=(engine net shell)
engine_folders=(core tables logs analysis models garage session explain ops)
net_folders=()
shell_folders=(platform context command files account tuning garage explain invoke gtk)

declare -A tree_rank
for i in "${!tree_order[@]}"; do tree_rank[${tree_order[$i]}]=$i; done

status=0

# Reports one offence.
offend() {
  echo "$1"
  status=1
}

# check_tree TREE FOLDER...: with no folders, the tree is one flat folder.
check_tree() {
  local tree="$1"
  shift
  local -a folders=("$@")
  local -A rank=()
  local i
  for i in "${!folders[@]}"; do rank[${folders[$i]}]=$i; done
  local flat=$((${#folders[@]} == 0))

  if ((!flat)); then
    local entry
    for entry in "$root/$tree"/*; do
      local name="${entry##*/}"
      if [[ -f "$entry" && "$name" != CMakeLists.txt ]]; then
        offend "$tree/$name: sources belong in a folder of the layer order"
      fi
    done
  fi

  local file
  while IFS= read -r -d '' file; do
    local folder="${file%%/*}"
    if ((!flat)) && [[ "$file" != */* ]]; then
      continue  # reported above
    elif ((flat)); then
      if [[ "$file" == */* ]]; then
        offend "$tree/$file: $tree/ has no folders"
        continue
      fi
    elif [[ -z "${rank[$folder]+set}" ]]; then
      offend "$tree/$file: folder '$folder' is not in the layer order"
      continue
    fi
    local line
    while IFS= read -r line; do
      local number="${line%%:*}"
      local target="${line#*\"}"
      local target_tree="${target%%/*}"
      if [[ -z "${tree_rank[$target_tree]+set}" ]]; then
        offend "$tree/$file:$number: includes '$target_tree/', which is no source tree"
      elif ((tree_rank[$target_tree] > tree_rank[$tree])); then
        offend "$tree/$file:$number: $tree includes $target_tree, which lies above it"
      elif [[ "$target_tree" == "$tree" ]] && ((!flat)); then
        local rest="${target#*/}"
        local target_folder="${rest%%/*}"
        if [[ "$rest" != */* || -z "${rank[$target_folder]+set}" ]]; then
          offend "$tree/$file:$number: includes '$target', which is in no $tree folder"
        elif ((rank[$target_folder] > rank[$folder])); then
          offend "$tree/$file:$number: $folder includes $target_folder, which lies above it"
        fi
      fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/' "$root/$tree/$file" || true)
  done < <(cd "$root/$tree" && find . -mindepth 1 \( -name '*.h' -o -name '*.cpp' \) -printf '%P\0')
}

for tree in "${trees[@]}"; do
  case "$tree" in
    engine) check_tree engine "${engine_folders[@]}" ;;
    net) check_tree net "${net_folders[@]}" ;;
    shell) check_tree shell "${shell_folders[@]}" ;;
    *) offend "no such tree: $tree (engine, net or shell)" ;;
  esac
done

exit "$status"
