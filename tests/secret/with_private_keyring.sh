#!/bin/sh
# Runs a command inside a private session bus with a fresh, unlocked keyring
# in a scratch home, so the user's own keyring is never touched. The keyring
# daemon ends with the bus. Exit status 77 means the keyring could not start.
set -eu
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/run"
chmod 700 "$scratch/run"
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
  XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
status=0
dbus-run-session -- sh -c '
  printf %s velmora-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 77
  exec "$@"
' sh "$@" || status=$?
exit $status
