#!/usr/bin/env bash
# Test hosts killed in the middle of saving a large Garage, as soon as the
# save's temporary file stands: the kills go on until one has left its
# temporary file beside the garage file (mostly the first); the next
# host's load then removes every such file, keeps the last whole file and
# lists its bikes.
#
#   host_garage_killed_saves.sh GEARLOOM_HOST [TRIES]   (at most 60 kills)
set -euo pipefail
host=$1
tries=${2:-60}
work=$(mktemp -d)
pid=
cleanup() {
  [ -z "$pid" ] || kill -9 "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
data="$work/com.ventrisk.corvantis.gearloom"

fail() {
  echo "$*" >&2
  exit 1
}

temporaries() { find "$data" -maxdepth 1 -name 'garage-local.*.json.tmp' | wc -l; }

# A Garage of 3000 bikes with long notes (about 6 MB written), so that a
# save takes long enough to be killed midway.
notes=$(printf 'n%.0s' {1..2000})
{
  printf '{"id":1,"invoke":{"cmd":"engine","args":{"cmd":"garage.remote_ingest","args":{"garage":{"schema":"corvantis-garage-v1","active":"b1","bikes":['
  for ((i = 1; i <= 3000; i++)); do
    [ "$i" -eq 1 ] || printf ','
    printf '{"id":"b%d","make":"Honda","model":"CBR600RR","year":2009,"primary":1.5,"gears":[2.6,1.9,1.6],"front":16,"rear":44,"notes":"%s"}' "$i" "$notes"
  done
  printf ']}}}}}\n'
} >"$work/ingest.line"
save='{"id":2,"invoke":{"cmd":"garage_local_save","args":{}}}'

# One whole save first, so that a garage file stands.
printf '%s\n%s\n' "$(cat "$work/ingest.line")" "$save" | timeout 120 "$host" --data-dir="$data" >"$work/first.out"
grep -q '"id":2,"ok"' "$work/first.out" || fail "the first save answered: $(tail -c 300 "$work/first.out")"

killed=0
while [ "$(temporaries)" -eq 0 ] && [ "$killed" -lt "$tries" ]; do
  mkfifo "$work/in"
  "$host" --data-dir="$data" <"$work/in" >"$work/out" &
  pid=$!
  exec {to_host}>"$work/in"
  cat "$work/ingest.line" >&"$to_host"
  # Waits for the ingest's answer, then kills the host a moment into its save.
  deadline=$((SECONDS + 60))
  until grep -q '"id":1' "$work/out"; do
    [ $SECONDS -lt $deadline ] || fail "the ingest was not answered"
    sleep 0.01
  done
  printf '%s\n' "$save" >&"$to_host"
  # Kills the host as soon as its save's temporary file stands (or once the
  # save has answered, and then tries again).
  deadline=$((SECONDS + 60))
  until compgen -G "$data/garage-local.*.json.tmp" >/dev/null || grep -q '"id":2' "$work/out"; do
    [ $SECONDS -lt $deadline ] || fail "the save neither began nor answered"
  done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
  exec {to_host}>&-
  rm -f "$work/in"
  killed=$((killed + 1))
done
left=$(temporaries)
[ "$left" -gt 0 ] || fail "no kill of $killed left a temporary file; nothing was checked"

reply=$(printf '%s\n%s\n' '{"id":3,"invoke":{"cmd":"garage_local_load","args":{}}}' \
  '{"id":4,"invoke":{"cmd":"engine","args":{"cmd":"garage.remote_list","args":{}}}}' |
  timeout 120 "$host" --data-dir="$data")
case "$reply" in
  *'"id":4,"ok"'*'"id":"b3000"'*) ;;
  *) fail "the load after the kills answered: ${reply:0:300}" ;;
esac
[ "$(temporaries)" -eq 0 ] || fail "$(temporaries) of $left temporary files stayed after the load"
echo "$killed kills left $left temporary files; the next load removed them and listed the Garage"
