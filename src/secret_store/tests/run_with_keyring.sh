#!/bin/sh
# Runs a test binary against a private Secret Service: a new session bus and a
# gnome-keyring-daemon whose login keyring is unlocked with a throw-away password,
# all inside a temporary home folder that is removed afterwards. No display is used.
# Usage: run_with_keyring.sh <test binary> [arguments...]
set -eu
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-keyring.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
  XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" QUORVEL_TEST_SCRATCH="$scratch"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- sh -c '
  printf %s "throwaway-test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' run_with_keyring "$@"
