#!/bin/sh
# Starts velvik with its test document on a virtual X display and takes a screenshot of the
# screen, so a person can look at the main window as it really draws. Skips (77) when Xvfb or
# an X screenshot tool is missing.
#   xvfb_screenshot.sh VELVIK [OUTPUT.png] [DISPLAY_NUMBER]
set -u
velvik=$1
output=${2:-${TMPDIR:-/tmp}/velvik-main-window.png}
display=:${3:-$((90 + $$ % 100))}

command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb not installed: skipped"; exit 77; }
command -v import >/dev/null 2>&1 || { echo "ImageMagick import not installed: skipped"; exit 77; }

Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    kill "$xvfb" 2>/dev/null
}
trap cleanup EXIT

# Wait for the display to accept clients.
tries=0
until DISPLAY=$display xdpyinfo >/dev/null 2>&1 || [ $tries -ge 50 ]; do
    tries=$((tries + 1))
    sleep 0.1
done

config=$(mktemp -d)
DISPLAY=$display XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb "$velvik" --uitesting &
app=$!

# Wait for the main window to be mapped, then let it draw.
tries=0
until DISPLAY=$display xdotool search --name '^Velvik$' >/dev/null 2>&1 || [ $tries -ge 100 ]; do
    tries=$((tries + 1))
    sleep 0.1
done
sleep 1
kill -0 "$app" 2>/dev/null || { echo "velvik exited early"; exit 1; }

DISPLAY=$display import -window root "$output" || exit 1
rm -rf "$config"
echo "screenshot: $output"
