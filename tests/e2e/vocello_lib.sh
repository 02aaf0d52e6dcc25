# Helpers for driving the main client's window; source after lib.sh.
#
#   e2e_vocello <name> <vocello> [args...]   # $E2E_LAST_PID, window id in $E2E_WIN
#   vocello_focus <win>                      # to the front, with the keyboard focus
#   vocello_click <win> <x> <y> [clicks]     # a point of the window, in its own pixels
#   vocello_type_into <win> <x> <y> <text>   # click a box, select all, type
#   vocello_picture_is <win> <x> <y> <bmp>   # the window shows that picture at (x, y)

VOCELLO_TITLE_RE='^Vocello 1\.0\.0   Release 20 Novembre 2005$'

e2e_vocello() {
    local name=$1
    shift
    e2e_start "$name" "$@"
    E2E_WIN=$(e2e_wait_window "$E2E_LAST_PID" "$VOCELLO_TITLE_RE") ||
        e2e_fail "$name: the main window did not show"
}

# Brings the window to the front with the keyboard focus (a window manager may refuse the
# activation; the focus alone does then).
vocello_focus() {
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
}

vocello_click() {
    local win=$1 x=$2 y=$3 n=${4:-1}
    vocello_focus "$win"
    xdotool mousemove --window "$win" "$x" "$y" sleep 0.1 click --repeat "$n" --delay 120 1
}

vocello_type_into() {
    local win=$1 x=$2 y=$3 text=$4
    vocello_click "$win" "$x" "$y"
    sleep 0.2
    xdotool key --window "$win" ctrl+a
    xdotool type --window "$win" --delay 30 "$text"
}

# True when the window's pixels at (x, y) are exactly the picture file's.
vocello_picture_is() {
    local win=$1 x=$2 y=$3 bmp=$4 size diff
    size=$(identify -format '%wx%h' "$bmp") || return 1
    import -window "$win" -crop "${size}+${x}+${y}" +repage "$E2E_WORK/crop.png" 2>/dev/null ||
        return 1
    diff=$(compare -metric AE "$bmp" "$E2E_WORK/crop.png" null: 2>&1) || true
    [ "$diff" = 0 ]
}

vocello_caption_is() { [ "$(xdotool getwindowname "$1" 2>/dev/null)" = "$2" ]; }

# Conversation windows outlive the vocello that started them: at exit, end every process that
# runs in this run's working folder (found by id through /proc, nothing else is touched).
vocello_reap_work() {
    local d pid
    [ -n "$E2E_WORK" ] || return 0
    for d in /proc/[0-9]*; do
        pid=${d#/proc/}
        [ "$pid" = $$ ] && continue
        [ "$(readlink "$d/cwd" 2>/dev/null)" = "$E2E_WORK" ] && kill "$pid" 2>/dev/null
    done
    return 0
}
vocello_init() {
    e2e_init "$1"
    trap 'vocello_reap_work; e2e_cleanup' EXIT
}
