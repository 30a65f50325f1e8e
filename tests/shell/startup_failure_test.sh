#!/bin/sh
# The program without a display: the shell cannot be built, so the process
# ends with status 101 and says why on its standard error stream.
program=$1
err=$(mktemp)
trap 'rm -f "$err"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$(dirname "$err")" "$program" 2>"$err" >/dev/null
status=$?
if [ "$status" != 101 ]; then echo "exit status $status, expected 101"; cat "$err"; exit 1; fi
grep -q "error while running application: cannot open the display" "$err" || { echo "unexpected text:"; cat "$err"; exit 1; }
