#!/usr/bin/env bash
# Times Review with many pending cells in the program's real window, under a
# virtual display, with HOME and the XDG folders in a fresh folder.
#
#   tests/shell_gtk/run_review_window_timing.sh BUILD_DIR [cells] [runs]
set -eu
build_dir=$1
shift
home=$(mktemp -d "$build_dir/review-timing.XXXXXX")
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config \
  NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1920x1080x24" \
  "$build_dir/tests/shell_gtk/gearloom_review_window_timing" "$@"
