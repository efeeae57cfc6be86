#!/usr/bin/env bash
# Two test hosts on one data folder, each saving a Garage of its own many
# times over, while a third loads the file again and again and a plain
# reader reads it between their moves: every save and every load answers
# ok, no reader ever sees the file empty or cut short, and the file ends as
# one host's last document with no temporary file left beside it.
#
#   host_garage_file_two_hosts.sh GEARLOOM_HOST [SAVES]   (150 saves each)
set -euo pipefail
host=$1
saves=${2:-150}
. "$(dirname "$0")/host_hosts.sh"

# A host reading NAME.in and answering into NAME.out.
start() {
  mkfifo "$work/$1.in"
  timeout 300 "$host" --data-dir="$data" <"$work/$1.in" >"$work/$1.out" &
  pids+=($!)
}

lines() { wc -l <"$work/$1.out"; }

# Waits until NAME.out holds N lines (at most a minute).
wait_lines() {
  local deadline=$((SECONDS + 60))
  while [ "$(lines "$1")" -lt "$2" ]; do
    [ $SECONDS -lt $deadline ] || fail "$1 answered $(lines "$1") of $2 requests"
    sleep 0.01
  done
}

invoke() { printf '{"id":%s,"invoke":{"cmd":"%s","args":%s}}\n' "$1" "$2" "$3"; }
engine() { invoke "$1" engine "{\"cmd\":\"$2\",\"args\":$3}"; }

start first
start second
start loader
exec 3>"$work/first.in" 4>"$work/second.in" 5>"$work/loader.in"

engine 1 garage.local_new '{"make":"Suzuki","model":"GSX-R1000","now_ms":1700000000000,"salt":1}' >&3
engine 1 garage.local_new '{"make":"Honda","model":"Hayabusa killer","now_ms":1700000000000,"salt":2}' >&4
wait_lines first 1
wait_lines second 1
grep -q '"ok":' "$work/first.out" "$work/second.out" || fail "a bike could not be made"

requests() {
  local i
  for ((i = 2; i <= saves + 1; i++)); do invoke "$i" "$1" '{}'; done
}
save_lines=$(requests garage_local_save)
load_lines=$(requests garage_local_load)
writers=()
printf '%s\n' "$save_lines" >&3 &
writers+=($!)
printf '%s\n' "$save_lines" >&4 &
writers+=($!)
printf '%s\n' "$load_lines" >&5 &
writers+=($!)

# The plain reader: the file, whenever it is there, is one whole document.
reads=0
empty=0
cut=0
while [ "$(lines first)" -le "$saves" ] || [ "$(lines second)" -le "$saves" ]; do
  for ((round = 0; round < 50; round++)); do
    bytes=
    { IFS= read -r -d '' bytes || true; } 2>/dev/null <"$file" || continue
    reads=$((reads + 1))
    if [ -z "$bytes" ]; then
      empty=$((empty + 1))
    elif [[ $bytes != '{"'*'"schema":"corvantis-loom-garage-local/1"'*'}' ]]; then
      cut=$((cut + 1))
    fi
  done
done
wait_lines loader "$saves"
wait "${writers[@]}"

engine 999 garage.local_export '{}' >&3
engine 999 garage.local_export '{}' >&4
exec 3>&- 4>&- 5>&-
for pid in "${pids[@]}"; do wait "$pid" || fail "a host ended with status $?"; done
pids=()

errors=$(cat "$work/first.out" "$work/second.out" "$work/loader.out" | grep -c '"error"' || true)
if [ "$errors" -ne 0 ]; then
  grep -h -o '"error":.*' "$work/first.out" "$work/second.out" "$work/loader.out" |
    sort | uniq -c >&2
  fail "$errors requests answered an error"
fi
[ "$empty" -eq 0 ] || fail "the reader saw an empty file $empty times in $reads reads"
[ "$cut" -eq 0 ] || fail "the reader saw a file cut short $cut times in $reads reads"

# The document each host holds, as its export wrote it.
document() {
  local line
  line=$(grep '^{"id":999,' "$work/$1.out")
  line=${line#*\"ok\":}
  printf '%s' "${line%\}}"
}
# The file holds the identity of its line of versions, which no export has.
grep -q '"line":"[A-Za-z0-9_-]*",' "$file" || fail "the file holds no line of versions"
saved=$(sed -E 's/"line":"[A-Za-z0-9_-]+",//' "$file")
if [ "$saved" != "$(document first)" ] && [ "$saved" != "$(document second)" ]; then
  fail "the file is neither host's document: ${saved:0:200}"
fi
left=$(cd "$data" && ls -A | grep -v -x -e garage-local.json -e garage-local.json.lock || true)
[ -z "$left" ] || fail "left in the data folder: $left"
echo "$((2 * saves)) saves and $saves loads answered ok; $reads reads saw whole documents"
