#!/bin/sh
# The program without a display: the shell cannot be built, so the process
# ends with status 101 and says why on its standard error stream.
program=$1
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$config" "$program" 2>"$config/err" >/dev/null
status=$?
if [ "$status" != 101 ]; then echo "exit status $status, expected 101"; cat "$config/err"; exit 1; fi
grep -q "error while running application: cannot open the display" "$config/err" || { echo "unexpected text:"; cat "$config/err"; exit 1; }
