#!/usr/bin/env bash
# Runs a program inside a private session bus with a fresh, unlocked
# keyring under a temporary HOME (removed afterwards). Skips (77) when the
# session bus or the keyring daemon is not installed.
set -u
program=$1
build_dir=$2
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (Debian packages dbus and gnome-keyring)"
    exit 77
  fi
done
home=$(mktemp -d "$build_dir/keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/run" && chmod 700 "$home/run"
HOME=$home XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run \
  dbus-run-session -- bash -c '
    eval "$(printf "gearloom-test" | gnome-keyring-daemon --unlock --components=secrets --daemonize)" >/dev/null
    export GNOME_KEYRING_CONTROL
    "$0"' "$program"
