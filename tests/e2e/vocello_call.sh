#!/bin/bash
# A call end to end: two main clients (alfa and beta) against one vocello-server log in and list
# each other; alfa double-clicks beta and each side's command poll opens a conversation window;
# a line typed in alfa's window reaches beta's; "Sala Globale" on both opens the global room,
# where a line sent by beta reaches alfa.
# Usage: vocello_call.sh <vocello-server> <vocello> <pop> <assets folder> <screenshot folder>
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/vocello_lib.sh"

SERVER=${1:?vocello-server binary}
VOCELLO=${2:?vocello binary}
POP=${3:?pop binary}
ASSETS=${4:?assets folder}
SHOTS=${5:?screenshot folder}

e2e_require_display
e2e_require_tools xdotool import compare identify curl
for p in "$SERVER" "$VOCELLO" "$POP"; do [ -x "$p" ] || e2e_skip "no program at $p"; done
vocello_init "$SHOTS"
e2e_start_server "$SERVER"
e2e_add_user alfa alfa-pw
e2e_add_user beta beta-pw
cp -r "$ASSETS/bmp" "$ASSETS/online.bmp" "$ASSETS/offline.bmp" "$E2E_WORK/"
# vocello looks for pop beside itself first, then on PATH.
export PATH="$(dirname "$POP"):$PATH"

log_in() { # <name> <x of the window>
    e2e_vocello "vocello-$1" "$VOCELLO" locale
    xdotool windowmove "$E2E_WIN" "$2" 0 2>/dev/null
    sleep 0.5
    vocello_type_into "$E2E_WIN" 400 162 "$1"
    vocello_type_into "$E2E_WIN" 400 210 "$1-pw"
    vocello_click "$E2E_WIN" 305 140
    e2e_wait_for 50 vocello_picture_is "$E2E_WIN" 504 128 "$ASSETS/online.bmp" ||
        e2e_fail "$1 is not on line"
}
log_in alfa 0
ALFA=$E2E_WIN
log_in beta 600
BETA=$E2E_WIN

# The user list comes within 5 s of the login; give both lists a refill.
users=$(e2e_get userlst.php)
[ "$users" = "alfa#beta#" ] || [ "$users" = "beta#alfa#" ] || e2e_fail "server lists '$users'"
sleep 6
e2e_shot call-lists "root"

# pop windows: their caption is "Vocello"; the arguments tell whose they are.
pop_window() { # <own> <peer>: the id of that conversation window
    local id pid
    for id in $(xdotool search --onlyvisible --name '^Vocello$' 2>/dev/null); do
        pid=$(xdotool getwindowpid "$id" 2>/dev/null) || continue
        [ "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | sed 's|^[^ ]*/||')" = "pop $1 $2 " ] ||
            continue
        echo "$id"
        return 0
    done
    return 1
}
wait_pop() { e2e_wait_output 200 pop_window "$@"; } # <own> <peer>

# alfa double-clicks beta's row (rows 13 pixels high, in the server's order).
row=0
[ "${users%%#*}" = beta ] || row=1
vocello_click "$ALFA" 60 $((114 + row * 13 + 6)) 2
e2e_wait_for 50 e2e_logged 'push_cmd\.php\?per=beta&cmd=OPEN&nome=alfa' ||
    e2e_fail "alfa's call sent no opening command for beta"
e2e_logged 'push_cmd\.php\?per=alfa&cmd=OPEN&nome=beta' || e2e_fail "no opening command for alfa"
e2e_wait_for 50 vocello_caption_is "$ALFA" "Call Done" ||
    e2e_fail "alfa's caption is '$(xdotool getwindowname "$ALFA")'"
# Each side's command poll (every 6 s) starts its window.
POP_A=$(wait_pop alfa beta) || e2e_fail "no conversation window alfa-beta"
POP_B=$(wait_pop beta alfa) || e2e_fail "no conversation window beta-alfa"
xdotool windowmove "$POP_A" 0 560 windowmove "$POP_B" 600 560 2>/dev/null

send_line() { # <window> <text>
    vocello_focus "$1"
    sleep 0.7 # the window puts the keyboard focus into its input line
    xdotool type --window "$1" --delay 25 "$2"
    xdotool key --window "$1" Return
}
polled_past() { # <script> <own>: that window polled with a cursor past 0
    e2e_logged "$1\?da=[^&]*&per=$2&istante=[1-9]"
}
send_line "$POP_A" "ciao beta"
e2e_wait_for 100 e2e_get_has "pop.php?da=alfa&per=beta&istante=0" "ciao"$'\xE7'"beta" ||
    e2e_fail "the server holds no line from alfa to beta"
e2e_wait_for 100 polled_past 'pop\.php' beta || e2e_fail "beta's window never received the line"
sleep 1.5
e2e_shot call-conversation-beta "$POP_B"
e2e_shot call-conversation-alfa "$POP_A"

# "Sala Globale" on both sides.
vocello_click "$ALFA" 310 244
vocello_click "$BETA" 310 244
G_A=$(wait_pop alfa GLOBALE) || e2e_fail "no global room window for alfa"
G_B=$(wait_pop beta GLOBALE) || e2e_fail "no global room window for beta"
xdotool windowmove "$G_A" 0 300 windowmove "$G_B" 600 300 2>/dev/null
send_line "$G_B" "salve a tutti"
e2e_wait_for 100 e2e_get_has "pop_g.php?da=GLOBALE&per=alfa&istante=0" "salve"$'\xE7'"a" ||
    e2e_fail "the global room holds no line from beta"
e2e_wait_for 100 polled_past 'pop_g\.php' alfa || e2e_fail "alfa's global window never received it"
sleep 1.5
e2e_shot call-global-alfa "$G_A"
e2e_shot call-global-beta "$G_B"
e2e_shot call-screen root
echo "PASS: call, conversation and global room between alfa and beta"
