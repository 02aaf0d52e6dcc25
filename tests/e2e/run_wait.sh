#!/usr/bin/env bash
# run.sh keeps its server while the windows it led to are open: vocello, and every pop that
# vocello started, carry the run's mark; the wait ends once none of them is left, or when the
# server ends. First with stand-ins for the programs, then, on a display, with the real vocello
# starting the real pop from "Sala Globale".
# Usage: run_wait.sh <run.sh> <screenshot folder> [<vocello-server> <vocello> <pop> <assets>]
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/lib.sh"
RUN_SH=${1:?run.sh}
. "$RUN_SH" # the functions only
e2e_init "${2:?screenshot folder}"

export VOCELLO_RUN="test.$$"
MARK="VOCELLO_RUN=$VOCELLO_RUN"
BIN=$E2E_WORK/bin
mkdir -p "$BIN"

# Each stand-in runs until it is killed or the work folder goes. vocello starts pop detached,
# as a started program is: in a process of its own that outlives it.
standin() {
    printf '#!/bin/sh\n%s\nwhile [ -d "%s" ]; do sleep 0.1; done\n' "$2" "$E2E_WORK" >"$BIN/$1"
    chmod +x "$BIN/$1"
}
standin pop ':'
standin vocello "( \"$BIN/pop\" \"\$1\" & )"
standin firefox ':' # a program that a banner click opened: it inherits the mark too
pids_of() { # the stand-ins named $1 started with the argument $2
    local d
    for d in /proc/[0-9]*; do
        [ "$({ tr '\0' ' ' <"$d/cmdline"; } 2>/dev/null)" = "/bin/sh $BIN/$1 $2 " ] &&
            echo "${d#/proc/}"
    done
}

sleep 600 &
SERVER_PID=$!
E2E_PIDS+=($SERVER_PID)
waiting() { kill -0 "$WAITER" 2>/dev/null; }
start_waiter() {
    serve_while_windows_open "$SERVER_PID" "$MARK" &
    WAITER=$!
    E2E_PIDS+=($WAITER)
}

# Another run's conversation window, and this run's browser, hold nothing.
(VOCELLO_RUN=other exec "$BIN/pop" foreign) &
E2E_PIDS+=($!)
"$BIN/firefox" browser &
E2E_PIDS+=($!)
"$BIN/vocello" mine &
VOC=$!
E2E_PIDS+=($VOC)
started() { [ -n "$(pids_of "$@")" ]; }
e2e_wait_for 50 started pop mine || e2e_fail "the stand-in vocello started no pop"
start_waiter

sleep 2
waiting || e2e_fail "the wait ended while vocello ran"
kill "$VOC"
wait "$VOC" 2>/dev/null
sleep 2.5
waiting || e2e_fail "the wait ended with vocello while its conversation window was open"
windows_open "$MARK" || e2e_fail "the conversation window is not seen as this run's"
windows_open "VOCELLO_RUN=another" && e2e_fail "a mark no window carries is seen"

kill $(pids_of pop mine)
e2e_wait_for 100 eval '! waiting' ||
    e2e_fail "the wait went on after the last window ended (another run's pop and a browser ran)"
started pop foreign && started firefox browser ||
    e2e_fail "the other processes should still run"
echo "stand-ins: the wait ended with the last conversation window"

# The wait also ends when the server itself has ended.
"$BIN/pop" again &
AGAIN=$!
E2E_PIDS+=($AGAIN)
start_waiter
sleep 1.5
waiting || e2e_fail "the wait ended while a window was open"
kill "$SERVER_PID"
e2e_wait_for 100 eval '! waiting' || e2e_fail "the wait went on after the server ended"
echo "stand-ins: the wait ended with the server"
kill "$AGAIN"
wait "$AGAIN" 2>/dev/null

# The real programs: vocello starts pop through the platform layer, which must hand the mark on.
SERVER=${3:-}
VOCELLO=${4:-}
POP=${5:-}
ASSETS=${6:-}
if [ -z "$SERVER" ] || [ -z "${DISPLAY:-}" ]; then
    echo "no display or no programs: the real programs are not tried"
    exit 0
fi
for p in "$SERVER" "$VOCELLO" "$POP"; do [ -x "$p" ] || e2e_fail "no program at $p"; done
e2e_require_display
e2e_require_tools xdotool import
. "$HERE/vocello_lib.sh"
trap 'vocello_reap_work; e2e_cleanup' EXIT
cp -r "$ASSETS/bmp" "$ASSETS/online.bmp" "$ASSETS/offline.bmp" "$E2E_WORK/"
e2e_start_server "$SERVER"
REAL_SERVER=${E2E_PIDS[-1]}
export PATH="$(dirname "$POP"):$PATH"

e2e_vocello vocello "$VOCELLO" locale
VOC=$E2E_LAST_PID
vocello_click "$E2E_WIN" 309 244 # "Sala Globale"
real_pop() {
    local d
    for d in /proc/[0-9]*; do
        [ "$({ cat "$d/comm"; } 2>/dev/null)" = pop ] &&
            [ "$(readlink "$d/cwd" 2>/dev/null)" = "$E2E_WORK" ] && echo "${d#/proc/}"
    done
}
POP_PID=$(e2e_wait_output 100 real_pop) || e2e_fail "Sala Globale started no pop"
start_waiter_real() {
    serve_while_windows_open "$REAL_SERVER" "$MARK" &
    WAITER=$!
    E2E_PIDS+=($WAITER)
}
start_waiter_real
kill "$VOC"
wait "$VOC" 2>/dev/null
sleep 2.5
waiting || e2e_fail "the wait ended with vocello while pop ran: pop did not inherit the mark"
e2e_shot run-wait-pop
kill "$POP_PID"
e2e_wait_for 100 eval '! waiting' || e2e_fail "the wait went on after pop ended"
echo "real programs: the wait ended with the last conversation window"
