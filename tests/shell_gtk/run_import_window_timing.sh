#!/usr/bin/env bash
# Times importing a one-hour ride log in the program's real window, under a
# virtual display, with HOME and the XDG folders in a fresh folder (the
# generated ride is written there), beside gearloom-engine alone.
#
#   tests/shell_gtk/run_import_window_timing.sh BUILD_DIR [runs]
set -eu
build_dir=$1
shift
home=$(mktemp -d "$build_dir/import-timing.XXXXXX")
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config \
  NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1920x1080x24" \
  "$build_dir/tests/shell_gtk/gearloom_import_window_timing" "$@"
