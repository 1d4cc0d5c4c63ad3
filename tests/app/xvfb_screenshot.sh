#!/bin/sh
# Starts velvik with its test document on a virtual X display and takes a screenshot of the
# screen, so a person can look at the main window as it really draws. Skips (77) when Xvfb,
# xdotool or an X screenshot tool is missing.
#   xvfb_screenshot.sh VELVIK [OUTPUT.png]
set -u
velvik=$1
output=${2:-${TMPDIR:-/tmp}/velvik-main-window.png}

command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb not installed: skipped"; exit 77; }
command -v import >/dev/null 2>&1 || { echo "ImageMagick import not installed: skipped"; exit 77; }
command -v xdotool >/dev/null 2>&1 || { echo "xdotool not installed: skipped"; exit 77; }

# Xvfb picks a free display itself and writes its number once it accepts clients, so that
# runs side by side never meet and a slow start under load is waited for, not guessed.
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
app=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

tries=0
until [ -s "$work/display" ] || [ $tries -ge 300 ]; do
    kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start"; exit 1; }
    tries=$((tries + 1))
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not open a display"; exit 1; }
display=:$(head -n 1 "$work/display")

# The number alone has once come before the display took a client (the program then said it
# could not connect): a client of our own must get in first.
tries=0
until DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1; do
    kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb exited after opening $display"; exit 1; }
    tries=$((tries + 1))
    [ $tries -ge 300 ] && { echo "$display took no client"; exit 1; }
    sleep 0.1
done

mkdir -p "$work/config"
DISPLAY=$display XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb "$velvik" --uitesting &
app=$!

# Wait for the main window to be mapped (a sanitizer build starts slowly), then let it draw.
tries=0
until DISPLAY=$display xdotool search --name '^Velvik$' >/dev/null 2>&1 || [ $tries -ge 300 ]; do
    kill -0 "$app" 2>/dev/null || { echo "velvik exited early"; exit 1; }
    tries=$((tries + 1))
    sleep 0.1
done
sleep 1
kill -0 "$app" 2>/dev/null || { echo "velvik exited early"; exit 1; }

DISPLAY=$display import -window root "$output" || exit 1
echo "screenshot: $output"
