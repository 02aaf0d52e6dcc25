#!/bin/bash
# The notification icon end to end, under a private Xvfb with trayer:
# 1. vocello starts before any tray host and its icon shows once trayer runs; a right-button
#    press opens the menu, "Nascondi" hides the window, "Mostra" shows it.
# 2. tray_events, a tray icon with all seven events printed: moves, presses, releases and
#    double-clicks of the three buttons over the icon reach its events in the classic order,
#    with the keys held; a right press still opens the menu, which its release leaves open.
# 3. vocello's login waits on a server that accepts and never answers; "Chiudi" from the icon's
#    menu ends vocello within moments, with no box on the way out, and the icon goes.
# Usage: tray_menu.sh <vocello> <tray_events> <silent_server> <assets folder> <screenshot folder>
# Exit 77 (skipped) when Xvfb, trayer or the X tools are missing.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/vocello_lib.sh"

VOCELLO=${1:?vocello binary}
TRAY_EVENTS=${2:?tray_events binary}
SILENT_SERVER=${3:?silent_server binary}
ASSETS=${4:?assets folder}
SHOTS=${5:?screenshot folder}

e2e_require_tools Xvfb trayer xdotool xwininfo import
for program in "$VOCELLO" "$TRAY_EVENTS" "$SILENT_SERVER"; do
    [ -x "$program" ] || e2e_skip "no program at $program"
done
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

# Every request goes to the silent server: it takes the connection and never answers.
"$SILENT_SERVER" "$E2E_WORK/silent.port" "$E2E_WORK/refused.port" >"$E2E_WORK/silent.log" 2>&1 &
E2E_PIDS+=($!)
e2e_wait_for 100 test -s "$E2E_WORK/silent.port" || e2e_fail "the silent server wrote no port"
export VOCELLO_PUBLIC_HOST=127.0.0.1:$(cat "$E2E_WORK/silent.port")
export VOCELLO_LOCAL_HOST=$VOCELLO_PUBLIC_HOST

# The working folder holds the run-time pictures, so the banner ticks show no error box.
cp -r "$ASSETS"/. "$E2E_WORK/"
e2e_vocello vocello "$VOCELLO"
VOC=$E2E_LAST_PID

main_shown() { [ -n "$(main_window)" ]; }
main_hidden() { ! main_shown; }
main_window() { e2e_window_of "$VOC" "$VOCELLO_TITLE_RE"; }
# The program's window inside trayer's panel: the tree's lines below "panel" that are indented
# deeper than it, printed as "<id> <absolute x> <absolute y> <width> <height>".
# tray_icon <program name>
tray_icon() {
    xwininfo -root -tree | awk -v name="\"$1\": (\"$1\"" '
        /"panel": \("panel" "trayer"\)/ { depth = match($0, /[^ ]/); inside = 1; next }
        inside && match($0, /[^ ]/) <= depth { inside = 0 }
        inside && index($0, name) {
            split($(NF-1), size, /[x+]/); split($NF, abs, /\+/)
            print $1, abs[2], abs[3], size[1], size[2]; exit
        }'
}
icon_in_tray() { [ -n "$(tray_icon "$1")" ]; }
# find_icon <program name>: $ICON is its window, ($IX, $IY) the middle of the icon.
find_icon() {
    e2e_wait_for 100 icon_in_tray "$1" || e2e_fail "the icon of $1 did not appear in trayer"
    read -r ICON X Y WIDTH HEIGHT <<<"$(tray_icon "$1")"
    IX=$((X + WIDTH / 2))
    IY=$((Y + HEIGHT / 2))
    echo "$1: icon window $ICON at $X,$Y size ${WIDTH}x$HEIGHT"
}

# The tray host starts after the program: the icon must show once it runs.
trayer --edge top --align right --widthtype pixel --width 120 --height 24 \
    >"$E2E_WORK/trayer.log" 2>&1 &
E2E_PIDS+=($!)
find_icon vocello
shot "1-icon"

# The menu is open while the program shows a window that is neither its icon nor its main one.
MENU_OF=$VOC
menu_open() {
    local main
    [ "$MENU_OF" = "$VOC" ] && main=$(main_window)
    xdotool search --onlyvisible --pid "$MENU_OF" 2>/dev/null | grep -vx "$((ICON))" |
        grep -qvx "${main:-none}"
}
menu_closed() { ! menu_open; }
# open_menu <shot name>: a right-button press on the icon opens the menu; the release keeps it.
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

open_menu "2-menu"
xdotool key n
e2e_wait_for 50 main_hidden || e2e_fail "Nascondi did not hide the window"
e2e_wait_for 20 menu_closed || e2e_fail "the menu stayed open after Nascondi"
shot "3-hidden"
icon_in_tray vocello || e2e_fail "the icon went with the window"

open_menu "4-menu-hidden"
xdotool key m
e2e_wait_for 50 main_shown || e2e_fail "Mostra did not show the window"
e2e_wait_for 20 menu_closed || e2e_fail "the menu stayed open after Mostra"
shot "5-shown"

# ---- 2. every mouse event over an icon reaches the component's events ----
e2e_start events "$TRAY_EVENTS"
EVENTS=$E2E_LAST_PID
EVENTS_LOG=$E2E_WORK/events.log
e2e_wait_for 100 grep -qx ready "$EVENTS_LOG" || e2e_fail "tray_events did not start"
find_icon tray_events
MENU_OF=$EVENTS
# The events printed since the last step, moves left out unless asked for.
SEEN=$(wc -l <"$EVENTS_LOG")
new_events() {
    tail -n +$((SEEN + 1)) "$EVENTS_LOG" | grep -E '^(move|down|up|click|dbl|menu off)' |
        { [ "${1:-}" = moves ] && cat || grep -v '^move'; }
}
# expect <what was done> [moves] <expected lines, one per argument>: the new events are those,
# in that order; then the next step starts after the double-click time.
expect() {
    local what=$1 want got
    shift
    local moves=""
    [ "${1:-}" = moves ] && { moves=moves; shift; }
    want=$(printf '%s\n' "$@")
    same() { got=$(new_events $moves); [ "$got" = "$want" ]; }
    e2e_wait_for 30 same || {
        printf 'wanted:\n%s\ngot:\n%s\n' "$want" "$got"
        e2e_fail "$what: the icon's events are not the ones wanted"
    }
    sleep 0.6
    SEEN=$(wc -l <"$EVENTS_LOG")
}
P="$IX,$IY"

xdotool mousemove "$IX" "$IY"
expect "a move onto the icon" moves "move {} $P"
xdotool mousemove $((IX + 2)) "$IY"
expect "a move over the icon" moves "move {} $((IX + 2)),$IY"
xdotool mousemove "$IX" "$IY"
expect "a move back" moves "move {} $P"

xdotool click 1
expect "a left click" "down L {Left} $P" click "up L {Left} $P"
xdotool click --repeat 2 --delay 80 1
expect "a left double-click" "down L {Left} $P" click "up L {Left} $P" dbl "up L {Left} $P"
xdotool click --repeat 2 --delay 80 2
expect "a middle double-click" "down M {Middle} $P" "up M {Middle} $P" dbl "up M {Middle} $P"
# The keys are read as each message is handled: they stay down until the events are in.
xdotool keydown ctrl mousedown 1
expect "a left press with Ctrl held" "down L {Ctrl,Left} $P"
xdotool mouseup 1
expect "its release" click "up L {Ctrl,Left} $P"
xdotool keyup ctrl
xdotool keydown shift click 2
expect "a middle click with Shift held" "down M {Shift,Middle} $P" "up M {Shift,Middle} $P"
xdotool keyup shift

# The right press opens the menu; its release, which the open menu takes, still reaches the
# icon, and the menu stays open.
xdotool mousedown 3
e2e_wait_for 50 menu_open || { xdotool mouseup 3; e2e_fail "a right press did not open the menu"; }
shot "6-events-menu"
expect "a right press" "down R {Right} $P"
xdotool mouseup 3
expect "its release, the menu open" "up R {Right} $P"
menu_open || e2e_fail "the menu closed on the release"
xdotool key t
expect "Togli from the menu" "menu off"
e2e_wait_for 20 menu_closed || e2e_fail "the menu stayed open after Togli"
# With no menu on the icon a right double-click comes whole.
xdotool click --repeat 2 --delay 80 3
expect "a right double-click" "down R {Right} $P" "up R {Right} $P" dbl "up R {Right} $P"
grep -q 'wrong sender' "$EVENTS_LOG" && e2e_fail "an event came with the wrong sender"
kill "$EVENTS"
wait "$EVENTS" 2>/dev/null
MENU_OF=$VOC
find_icon vocello

# ---- 3. "Chiudi" ends vocello while its login waits on a silent server ----
WIN=$(main_window)
xdotool windowmove "$WIN" 0 0 2>/dev/null
sleep 0.3
vocello_type_into "$WIN" 400 162 alfa
vocello_type_into "$WIN" 400 210 secret
vocello_click "$WIN" 305 140 # Login
e2e_wait_for 100 grep -q 'GET /vocello/login\.php?user=alfa' "$E2E_WORK/silent.log" ||
    e2e_fail "the login did not reach the silent server"
sleep 1 # the request is waiting now, and stays so: the server never answers
kill -0 "$VOC" 2>/dev/null || e2e_fail "vocello ended while its login waited"
shot "7-login-waiting"

open_menu "8-menu-waiting"
xdotool key c
gone() { ! kill -0 "$VOC" 2>/dev/null; }
# A box of vocello's, by its title: the socket failure report, the login failure or the default
# exception handler's.
box_shown() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$VOC" 2>/dev/null); do
        case "$(xdotool getwindowname "$id" 2>/dev/null)" in
        "Errore Socket" | "Login Failed" | "vocello") return 0 ;;
        esac
    done
    return 1
}
# Ended within moments: the fault held it for ever, so three seconds leave room for a busy machine.
chosen=$(date +%s%N)
for ((n = 0; n < 30; n++)); do
    gone && break
    box_shown && { shot "9-box"; e2e_fail "a box opened on the way out"; }
    sleep 0.1
done
gone || e2e_fail "Chiudi did not end vocello while its login waited"
echo "vocello ended $(( ($(date +%s%N) - chosen) / 1000000 )) ms after Chiudi was chosen"
wait "$VOC"
status=$?
[ "$status" -eq 0 ] || e2e_fail "vocello ended with status $status"
e2e_wait_for 30 eval '! icon_in_tray vocello' || e2e_fail "the icon stayed in the tray"
shot "9-ended"
echo "PASS: icon shown, menu by a right press, hide and show; every mouse event reaches the"
echo "icon's events; Chiudi ends vocello while its login waits, and the icon goes"
