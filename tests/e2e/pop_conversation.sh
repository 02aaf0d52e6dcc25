#!/bin/bash
# A conversation held by hand: vocello-server with the users alfa and beta logged in, a pop
# window for each (alfa beta, beta alfa), a line typed into alfa's window with xdotool shows
# in the server's replies for both and, on screen, in both windows.
# Usage: pop_conversation.sh <vocello-server> <pop> <assets folder> <screenshot folder>
. "$(dirname "$0")/lib.sh"

SERVER=${1:?vocello-server binary}
POP=${2:?pop binary}
ASSETS=${3:?assets folder}
SHOTS=${4:?screenshot folder}

e2e_require_display
e2e_require_tools xdotool import curl
[ -x "$SERVER" ] || e2e_skip "no vocello-server at $SERVER"
[ -x "$POP" ] || e2e_skip "no pop at $POP"
e2e_init "$SHOTS"

e2e_start_server "$SERVER"
e2e_add_user alfa alfa-secret
e2e_add_user beta beta-secret
for u in alfa beta; do
    reply=$(e2e_get "login.php?user=$u&pass=$u-secret")
    [ "$reply" = OK ] || e2e_fail "login of $u answered '$reply'"
done

# The working folder holds the banner frames, so the banner ticks show no error box.
cp -r "$ASSETS/bmp" "$E2E_WORK/"

STARTED=$SECONDS
e2e_start pop-alfa "$POP" alfa beta
ALFA_PID=$E2E_LAST_PID
e2e_start pop-beta "$POP" beta alfa
BETA_PID=$E2E_LAST_PID
ALFA=$(e2e_wait_window "$ALFA_PID" '^Vocello$') || e2e_fail "alfa's window did not show"
BETA=$(e2e_wait_window "$BETA_PID" '^Vocello$') || e2e_fail "beta's window did not show"
# Side by side where the screen allows it; the screenshots are taken per window anyway.
xdotool windowmove "$ALFA" 0 0 windowmove "$BETA" 340 300 2>/dev/null
sleep 1

LINE="ciao beta, 1+1"
xdotool windowraise "$ALFA" windowfocus --sync "$ALFA" 2>/dev/null || e2e_fail "cannot focus alfa"
sleep 0.6 # Timer3 puts the keyboard focus into the input line
xdotool type --delay 20 "$LINE"
xdotool key Return

# The server holds the line for both readers (its text still substituted, as sent).
SENT="ciao"$'\xE7'"beta,"$'\xE7'"1"$'\xB0'"1"
has_line() { e2e_get_has "pop.php?da=$1&per=$2&istante=0" "$SENT"; }
e2e_wait_for 100 has_line alfa beta || e2e_fail "beta's poll does not return the line"
has_line beta alfa || e2e_fail "alfa's poll does not return the line"

caption_ok() { [ "$(xdotool getwindowname "$ALFA")" = " OK " ]; }
e2e_wait_for 50 caption_ok || e2e_fail "alfa's caption is '$(xdotool getwindowname "$ALFA")'"

# Both windows poll every second; give them two polls, a scroll tick and (5 s after the
# start) the first banner frame.
sleep 2.5
while ((SECONDS - STARTED < 7)); do sleep 0.2; done
for who in alfa beta; do
    [ "$who" = alfa ] && win=$ALFA || win=$BETA
    xdotool windowraise "$win" 2>/dev/null
    sleep 0.3
    e2e_shot "pop-$who" "$win" || e2e_fail "no screenshot of $who's window"
done
e2e_shot "pop-screen"

# A window that polled the line asked again from the serial number it reached.
for who in alfa beta; do
    e2e_logged "pop\.php.*per=$who.*istante=[1-9]" ||
        e2e_fail "$who's window never advanced its cursor"
done
kill -0 "$ALFA_PID" 2>/dev/null || e2e_fail "alfa's window ended"
kill -0 "$BETA_PID" 2>/dev/null || e2e_fail "beta's window ended"
echo "PASS: the line shows for alfa and beta"
