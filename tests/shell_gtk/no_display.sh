#!/usr/bin/env bash
# Without DISPLAY and WAYLAND_DISPLAY the program must stop at once with one
# clear sentence and exit status 1.
set -u
expected="Gearloom needs a graphical desktop: no display was found (DISPLAY and WAYLAND_DISPLAY are not set)."
output=$(env -u DISPLAY -u WAYLAND_DISPLAY "$1" 2>&1)
status=$?
if [ "$status" -ne 1 ] || [ "$output" != "$expected" ]; then
  echo "expected exit status 1 and: $expected"
  echo "got exit status $status and: $output"
  exit 1
fi
echo "the program refuses to start without a display"
