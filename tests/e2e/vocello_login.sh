#!/bin/bash
# The main client end to end: vocello-server with the account alfa, `vocello locale` started in a
# working folder with the pictures, the name and password typed with xdotool, "Login", the status
# picture turns to online.bmp, the presence refresh reaches the server, "Logout" brings
# "Logged OUT" and offline.bmp.
# Usage: vocello_login.sh <vocello-server> <vocello> <assets folder> <screenshot folder>
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/vocello_lib.sh"

SERVER=${1:?vocello-server binary}
VOCELLO=${2:?vocello binary}
ASSETS=${3:?assets folder}
SHOTS=${4:?screenshot folder}

e2e_require_display
e2e_require_tools xdotool import compare identify curl
[ -x "$SERVER" ] || e2e_skip "no vocello-server at $SERVER"
[ -x "$VOCELLO" ] || e2e_skip "no vocello at $VOCELLO"
vocello_init "$SHOTS"
e2e_start_server "$SERVER"
e2e_add_user alfa 'alfa secret+1'
cp -r "$ASSETS/bmp" "$ASSETS/online.bmp" "$ASSETS/offline.bmp" "$E2E_WORK/"

e2e_vocello vocello "$VOCELLO" locale
WIN=$E2E_WIN
VOCELLO_PID=$E2E_LAST_PID
xdotool windowmove "$WIN" 0 0 2>/dev/null
sleep 0.5
e2e_shot vocello-start "$WIN"
vocello_picture_is "$WIN" 504 128 "$ASSETS/online.bmp" && e2e_fail "online before any login"

vocello_type_into "$WIN" 400 162 alfa
vocello_type_into "$WIN" 400 210 'alfa secret+1'
vocello_click "$WIN" 305 140 # Login

e2e_wait_for 100 e2e_logged 'login\.php\?user=alfa' || e2e_fail "no login request"
e2e_wait_for 50 vocello_picture_is "$WIN" 504 128 "$ASSETS/online.bmp" ||
    e2e_fail "the status picture is not online.bmp after the login"
e2e_shot vocello-logged-in "$WIN"
[ "$(e2e_get userlst.php)" = "alfa#" ] || e2e_fail "the server does not list alfa"

# The presence refresh comes 30 s after start-up, carrying the boxes as they stand.
e2e_wait_for 400 e2e_logged 'refresh\.php\?user=alfa' || e2e_fail "no presence refresh"
vocello_picture_is "$WIN" 504 128 "$ASSETS/online.bmp" || e2e_fail "not online after the refresh"
if LC_ALL=C grep -aq 'secret' "$E2E_WORK/requests.txt" "$E2E_WORK/vocello.log"; then
    e2e_fail "a password shows in a log"
fi

vocello_click "$WIN" 305 172 # Logout
e2e_wait_for 100 vocello_caption_is "$WIN" "Logged OUT" ||
    e2e_fail "caption '$(xdotool getwindowname "$WIN")' after the logout"
e2e_wait_for 50 vocello_picture_is "$WIN" 504 128 "$ASSETS/offline.bmp" ||
    e2e_fail "the status picture is not offline.bmp after the logout"
e2e_logged 'logout\.php\?user=alfa' || e2e_fail "no logout request"
e2e_shot vocello-logged-out "$WIN"
kill -0 "$VOCELLO_PID" 2>/dev/null || e2e_fail "vocello ended"
echo "PASS: login, online picture, refresh, logout"
