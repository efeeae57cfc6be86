#!/usr/bin/env bash
# Runs the window smoke test under a virtual display, with HOME and the XDG
# folders in a fresh folder under the build folder (removed afterwards).
# Skips (77) only when xvfb-run is not installed.
set -u
smoke=$1
build_dir=$2
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "SKIP: xvfb-run is not installed (Debian package xvfb); the window smoke test needs it"
  exit 77
fi
home=$(mktemp -d "$build_dir/window-smoke.XXXXXX")
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config \
  NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1920x1080x24" "$smoke"
