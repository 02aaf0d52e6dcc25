#!/bin/bash
# The notification icon end to end: under a private Xvfb, vocello starts before any tray host,
# its icon shows in trayer once trayer runs, a right-button press opens the menu, "Nascondi"
# hides the window, "Mostra" shows it, "Chiudi" ends the program and the icon goes.
# Usage: tray_menu.sh <vocello binary> <assets folder> <screenshot folder>
# Exit 77 (skipped) when Xvfb, trayer or the X tools are missing.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/vocello_lib.sh"

VOCELLO=${1:?vocello binary}
ASSETS=${2:?assets folder}
SHOTS=${3:?screenshot folder}

e2e_require_tools Xvfb trayer xdotool xwininfo import
[ -x "$VOCELLO" ] || e2e_skip "no vocello at $VOCELLO"
e2e_init "$SHOTS"
E2E_FAIL_SHOT=tray-failure
shot() { e2e_shot "tray-$1"; }

# Xvfb picks a free display itself and writes its number, so parallel runs never collide.
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$E2E_WORK/display" \
    >"$E2E_WORK/xvfb.log" 2>&1 &
E2E_PIDS+=($!)
has_display() { [ -s "$E2E_WORK/display" ]; }
e2e_wait_for 100 has_display || e2e_fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$E2E_WORK/display")
e2e_wait_for 100 xwininfo -root >/dev/null 2>&1 || e2e_fail "Xvfb did not start on $DISPLAY"

# The working folder holds the run-time pictures, so the banner ticks show no error box.
cp -r "$ASSETS"/. "$E2E_WORK/"
e2e_vocello vocello "$VOCELLO"
VOC=$E2E_LAST_PID

main_shown() { [ -n "$(main_window)" ]; }
# The program's visible windows: the main window, the icon as the tray host maps it, and the
# menu while it is open.
program_windows() { xdotool search --onlyvisible --class '^vocello$' 2>/dev/null; }
main_window() { e2e_window_of "$VOC" "$VOCELLO_TITLE_RE"; }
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

# The tray host starts after the program: the icon must show once it runs.
trayer --edge top --align right --widthtype pixel --width 120 --height 24 \
    >"$E2E_WORK/trayer.log" 2>&1 &
E2E_PIDS+=($!)
e2e_wait_for 100 icon_in_tray || e2e_fail "the icon did not appear in trayer"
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
    e2e_wait_for 50 menu_open || {
        xdotool mouseup 3
        e2e_fail "a right press did not open the menu"
    }
    shot "$1"
    xdotool mouseup 3
    sleep 0.2
    menu_open || e2e_fail "the menu closed on the release"
}
main_hidden() { ! main_shown; }

open_menu "2-menu"
xdotool key n
e2e_wait_for 50 main_hidden || e2e_fail "Nascondi did not hide the window"
e2e_wait_for 20 menu_closed || e2e_fail "the menu stayed open after Nascondi"
shot "3-hidden"
icon_in_tray || e2e_fail "the icon went with the window"

open_menu "4-menu-hidden"
xdotool key m
e2e_wait_for 50 main_shown || e2e_fail "Mostra did not show the window"
shot "5-shown"

open_menu "6-menu-end"
xdotool key c
gone() { ! kill -0 "$VOC" 2>/dev/null; }
e2e_wait_for 100 gone || e2e_fail "Chiudi did not end the program"
wait "$VOC"
status=$?
[ "$status" -eq 0 ] || e2e_fail "vocello ended with status $status"
e2e_wait_for 30 eval '! icon_in_tray' || e2e_fail "the icon stayed in the tray"
shot "7-ended"
echo "PASS: icon shown, menu opened by a right press, hide, show and end"
