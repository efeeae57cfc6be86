# Sourced by the checks that run several test hosts on one data folder: a
# work folder removed at the end with every host still in `pids` killed, the
# data folder and garage file inside it, and `fail`.
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
data="$work/com.ventrisk.corvantis.gearloom"
file="$data/garage-local.json"

fail() {
  echo "$*" >&2
  exit 1
}
