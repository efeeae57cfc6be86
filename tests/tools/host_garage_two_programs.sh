#!/usr/bin/env bash
# Two test hosts that loaded one garage file each save a change of their
# own: A makes bike L1 and renames server bike b1, then saves; B, which read
# the file before A's save, makes bike L2 and saves. When both have stopped,
# the file holds A's bike and rename beside B's bike: B's save took A's
# write in before replacing the file.
#
#   host_garage_two_programs.sh GEARLOOM_HOST
set -euo pipefail
host=$1
. "$(dirname "$0")/host_hosts.sh"

# Host NAME reads from fd IN and answers on fd OUT.
start() {
  mkfifo "$work/$1.in" "$work/$1.out"
  "$host" --data-dir="$data" <"$work/$1.in" >"$work/$1.out" &
  pids+=($!)
}
start a
start b
exec 3>"$work/a.in" 4<"$work/a.out" 5>"$work/b.in" 6<"$work/b.out"

# ask HOST REQUEST: sends one request and checks that its reply is ok.
ask() {
  local in out reply
  if [ "$1" = a ]; then in=3 out=4; else in=5 out=6; fi
  printf '%s\n' "$2" >&"$in"
  IFS= read -r reply <&"$out" || fail "host $1 ended"
  case "$reply" in
    *'"ok":'*) ;;
    *) fail "host $1 answered $reply to $2" ;;
  esac
}
command() { ask "$1" "{\"id\":1,\"invoke\":{\"cmd\":\"$2\",\"args\":{}}}"; }
engine() { ask "$1" "{\"id\":1,\"invoke\":{\"cmd\":\"engine\",\"args\":{\"cmd\":\"$2\",\"args\":$3}}}"; }
new_bike() {
  engine "$1" garage.local_new "{\"make\":\"Suzuki\",\"model\":\"$2\",\"now_ms\":1700000000000,\"salt\":$3}"
}

# The file both read: a server bike and one bike of this PC.
engine a garage.remote_ingest '{"garage":{"schema":"corvantis-garage-v1","active":"b1","bikes":[{"id":"b1","make":"Honda","model":"CBR600RR","year":2009}]}}'
new_bike a S0 1
command a garage_local_save
command a garage_local_load
command b garage_local_load

new_bike a L1 2
engine a garage.spec_set '{"id":"b1","edits":[["bike","name","Track A"]],"now_ms":1700000000001}'
command a garage_local_save
new_bike b L2 3
command b garage_local_save

exec 3>&- 5>&-
for pid in "${pids[@]}"; do wait "$pid" || fail "a host ended with status $?"; done
pids=()

saved=$(cat "$file")
for held in '"model":"S0"' '"model":"L1"' '"model":"L2"' '"value":"Track A"'; do
  [[ $saved == *"$held"* ]] || fail "the file lost $held: $saved"
done
echo "both hosts' saves are in the file"
