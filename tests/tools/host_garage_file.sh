#!/usr/bin/env bash
# The local garage file through the test host, as the page uses it: one run
# builds a Garage and saves it, a second run on the same data folder loads
# it, and the Garage list it answers must be the list the first run had.
set -euo pipefail
host=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
data="$folder/com.ventrisk.corvantis.gearloom"

# Sends one request line and prints the host's reply to it.
ask() {
  printf '%s\n' "$1" >&"${HOST[1]}"
  local reply
  IFS= read -r reply <&"${HOST[0]}"
  printf '%s\n' "$reply"
}

engine() {
  ask "{\"id\":1,\"invoke\":{\"cmd\":\"engine\",\"args\":{\"cmd\":\"$1\",\"args\":$2}}}"
}

# The value of an {"id":N,"ok":VALUE} reply; fails on an error reply.
value_of() {
  case "$1" in
    *'"ok":'*) local rest=${1#*\"ok\":}; printf '%s\n' "${rest%\}}" ;;
    *) echo "unexpected reply: $1" >&2; exit 1 ;;
  esac
}

coproc HOST { "$host" --data-dir="$data"; }
value_of "$(engine garage.remote_ingest '{"garage":{"schema":"corvantis-garage-v1","active":"b1","bikes":[{"id":"b1","make":"Honda","model":"CBR600RR","year":2009,"primary":1.5,"gears":[2.6,1.9],"front":16,"rear":44}]}}')" > /dev/null
value_of "$(engine garage.local_new '{"make":"Suzuki","model":"Hayabusa GSX1300R","year":"2005","now_ms":1700000000000,"salt":7}')" > /dev/null
value_of "$(engine garage.spec_set '{"id":"b1","edits":[["bike","name","Track bike"]],"now_ms":1700000000001}')" > /dev/null
before=$(value_of "$(engine garage.remote_list '{}')")
saved=$(value_of "$(ask '{"id":2,"invoke":{"cmd":"garage_local_save","args":{}}}')")
exec {HOST[1]}>&-
wait "$HOST_PID"

if [ "$saved" != "\"$data/garage-local.json\"" ]; then
  echo "the save answered $saved" >&2
  exit 1
fi

coproc HOST { "$host" --data-dir="$data"; }
after=$(value_of "$(ask '{"id":3,"invoke":{"cmd":"garage_local_load","args":{}}}')")
listed=$(value_of "$(engine garage.remote_list '{}')")
exec {HOST[1]}>&-
wait "$HOST_PID"

if [ "$after" != "$before" ] || [ "$listed" != "$before" ]; then
  printf 'before: %s\nloaded: %s\nlisted: %s\n' "$before" "$after" "$listed" >&2
  exit 1
fi
echo "the second run loaded the Garage the first run saved"
