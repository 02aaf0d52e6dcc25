#!/bin/bash
# The notification icon end to end: under a private Xvfb, vocello starts before any tray host,
# its icon shows in trayer once trayer runs, a right-button press opens the menu, "Nascondi"
# hides the window, "Mostra" shows it, "Chiudi" ends the program and the icon goes.
# Usage: tray_menu.sh <vocello binary> <assets folder> <screenshot folder>
# Exit 77 (skipped) when Xvfb, trayer or the X tools are missing.
set -u

VOCELLO=${1:?vocello binary}
ASSETS=${2:?assets folder}
SHOTS=${3:?screenshot folder}
SKIP=77
TITLE="Vocello 1.0.0   Release 20 Novembre 2005"

for tool in Xvfb trayer xdotool xwininfo import; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done
[ -x "$VOCELLO" ] || { echo "SKIP: no vocello at $VOCELLO"; exit $SKIP; }

mkdir -p "$SHOTS"
WORK=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null
        wait "${pids[i]}" 2>/dev/null
    done
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    shot "failure"
    [ -f "$WORK/vocello.log" ] && sed 's/^/  vocello: /' "$WORK/vocello.log"
    exit 1
}
shot() { import -window root "$SHOTS/tray-$1.png" 2>/dev/null && echo "screenshot $SHOTS/tray-$1.png"; }

# wait_for <tenths of a second> <command...>: true once the command succeeds.
wait_for() {
    local n=$1
    shift
    while ((n-- > 0)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# Xvfb picks a free display itself and writes its number, so parallel runs never collide.
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
pids+=($!)
has_display() { [ -s "$WORK/display" ]; }
wait_for 100 has_display || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$WORK/display")
wait_for 100 xwininfo -root >/dev/null 2>&1 || fail "Xvfb did not start on $DISPLAY"

# The working folder holds the run-time pictures, so the banner ticks show no error box.
cp -r "$ASSETS"/. "$WORK/"
export XDG_RUNTIME_DIR=$WORK QT_QPA_PLATFORM=xcb
(cd "$WORK" && exec "$VOCELLO" >"$WORK/vocello.log" 2>&1) &
VOC=$!
pids+=($VOC)

main_shown() { [ -n "$(main_window)" ]; }
# The program's visible windows: the main window, the icon as the tray host maps it, and the
# menu while it is open.
program_windows() { xdotool search --onlyvisible --class '^vocello$' 2>/dev/null; }
main_window() { xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null; }
# The program's window inside trayer's panel: the tree's lines below "panel" that are indented
# deeper than it, printed as "<id> <absolute x> <absolute y> <width> <height>".
tray_icon() {
    xwininfo -root -tree | awk '
        /"panel": \("panel" "trayer"\)/ { depth = match($0, /[^ ]/); inside = 1; next }
        inside && match($0, /[^ ]/) <= depth { inside = 0 }
        inside && /"vocello": \("vocello"/ {
            split($(NF-1), size, /[x+]/); split($NF, abs, /\+/)
            print $1, abs[2], abs[3], size[1], size[2]; exit
        }'
}
icon_in_tray() { [ -n "$(tray_icon)" ]; }

wait_for 100 main_shown || fail "the main window did not show"

# The tray host starts after the program: the icon must show once it runs.
trayer --edge top --align right --widthtype pixel --width 120 --height 24 \
    >"$WORK/trayer.log" 2>&1 &
pids+=($!)
wait_for 100 icon_in_tray || fail "the icon did not appear in trayer"
read -r ICON X Y WIDTH HEIGHT <<<"$(tray_icon)"
IX=$((X + WIDTH / 2))
IY=$((Y + HEIGHT / 2))
echo "icon window $ICON at $X,$Y size ${WIDTH}x$HEIGHT"
shot "1-icon"

menu_open() {
    local main
    main=$(main_window)
    program_windows | grep -vx "$((ICON))" | grep -qvx "${main:-none}"
}
menu_closed() { ! menu_open; }
# open_menu <shot name>: a right-button press on the icon opens the menu.
open_menu() {
    xdotool mousemove "$IX" "$IY"
    sleep 0.2
    xdotool mousedown 3
    wait_for 50 menu_open || { xdotool mouseup 3; fail "a right press did not open the menu"; }
    shot "$1"
    xdotool mouseup 3
    sleep 0.2
    menu_open || fail "the menu closed on the release"
}
main_hidden() { ! main_shown; }

open_menu "2-menu"
xdotool key n
wait_for 50 main_hidden || fail "Nascondi did not hide the window"
wait_for 20 menu_closed || fail "the menu stayed open after Nascondi"
shot "3-hidden"
icon_in_tray || fail "the icon went with the window"

open_menu "4-menu-hidden"
xdotool key m
wait_for 50 main_shown || fail "Mostra did not show the window"
shot "5-shown"

open_menu "6-menu-end"
xdotool key c
gone() { ! kill -0 "$VOC" 2>/dev/null; }
wait_for 100 gone || fail "Chiudi did not end the program"
wait "$VOC"
status=$?
[ "$status" -eq 0 ] || fail "vocello ended with status $status"
wait_for 30 eval '! icon_in_tray' || fail "the icon stayed in the tray"
shot "7-ended"
echo "PASS: icon shown, menu opened by a right press, hide, show and end"
