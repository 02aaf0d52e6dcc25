# Shared helpers of the end-to-end runs; source it from a bash script.
#
#   . "$(dirname "$0")/lib.sh"
#   e2e_require_display; e2e_require_tools xdotool import curl
#   e2e_init <screenshot folder>           # $E2E_WORK: a temp folder removed at exit
#   e2e_start_server <vocello-server>      # $E2E_HOST, $E2E_BASE; temp database
#   e2e_add_user alfa secret; e2e_get "login.php?user=alfa&pass=secret"
#   e2e_get_has "pop.php?..." <text>; e2e_logged <regex>   # a reply's body, the request log
#   e2e_start <name> <program> <args...>   # in $E2E_WORK, output in $E2E_WORK/<name>.log
#   id=$(e2e_wait_window <pid> [name regex] [tenths])
#   out=$(e2e_wait_output <tenths> <command...>)   # once the command prints something
#   e2e_shot <name> [window id]            # a PNG in the screenshot folder
#   e2e_fail "what went wrong"             # screenshot, logs, exit 1
# Exit code 77 means skipped (CTest's SKIP_RETURN_CODE).
set -u

E2E_SKIP=77
E2E_PIDS=()
E2E_WORK=""
E2E_SHOTS=""
E2E_FAIL_SHOT=failure # the name of the screenshot e2e_fail takes

e2e_skip() {
    echo "SKIP: $*"
    exit $E2E_SKIP
}

# The runs drive a real X display: CI starts Xvfb and exports DISPLAY.
e2e_require_display() {
    [ -n "${DISPLAY:-}" ] || e2e_skip "DISPLAY is not set (start Xvfb and export DISPLAY)"
    command -v xdpyinfo >/dev/null 2>&1 && ! xdpyinfo >/dev/null 2>&1 &&
        e2e_skip "no X server answers on $DISPLAY"
    return 0
}

e2e_require_tools() {
    local t
    for t in "$@"; do
        command -v "$t" >/dev/null 2>&1 || e2e_skip "$t is not installed"
    done
}

e2e_cleanup() {
    local i
    for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
        kill "${E2E_PIDS[i]}" 2>/dev/null
        wait "${E2E_PIDS[i]}" 2>/dev/null
    done
    [ -n "$E2E_WORK" ] && rm -rf "$E2E_WORK"
}

e2e_init() {
    E2E_SHOTS=${1:?screenshot folder}
    mkdir -p "$E2E_SHOTS"
    E2E_WORK=$(mktemp -d)
    trap e2e_cleanup EXIT
    # Qt wants a private runtime folder; the programs talk to X, never to a Wayland socket.
    export XDG_RUNTIME_DIR=$E2E_WORK QT_QPA_PLATFORM=xcb
}

# e2e_wait_for <tenths of a second> <command...>: true once the command succeeds.
e2e_wait_for() {
    local n=$1
    shift
    while ((n-- > 0)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

e2e_shot() {
    local name=$1 win=${2:-root}
    import -window "$win" "$E2E_SHOTS/$name.png" 2>/dev/null && echo "screenshot $E2E_SHOTS/$name.png"
}

e2e_fail() {
    echo "FAIL: $*"
    e2e_shot "$E2E_FAIL_SHOT"
    local f
    for f in "$E2E_WORK"/*.log; do
        [ -f "$f" ] && sed "s|^|  $(basename "$f" .log): |" "$f"
    done
    exit 1
}

# vocello-server on a free loopback port with a database of its own in $E2E_WORK.
e2e_start_server() {
    E2E_SERVER=${1:?vocello-server binary}
    E2E_DB=$E2E_WORK/vocello.db
    # Accounts are made and checked quickly; the hashes of a test run need no strength.
    export VOCELLO_SERVER_FAST_HASH=1
    "$E2E_SERVER" serve --listen 127.0.0.1:0 --port-file "$E2E_WORK/port" --db "$E2E_DB" \
        --log "$E2E_WORK/requests.txt" >"$E2E_WORK/server.log" 2>&1 &
    E2E_PIDS+=($!)
    e2e_wait_for 100 test -s "$E2E_WORK/port" || e2e_fail "vocello-server wrote no port file"
    E2E_PORT=$(cat "$E2E_WORK/port")
    E2E_HOST=127.0.0.1:$E2E_PORT
    E2E_BASE=http://$E2E_HOST/vocello/
    export VOCELLO_PUBLIC_HOST=$E2E_HOST VOCELLO_LOCAL_HOST=$E2E_HOST
}

e2e_add_user() {
    printf '%s\n' "${2:?password}" | "$E2E_SERVER" adduser --db "$E2E_DB" "${1:?name}" \
        >>"$E2E_WORK/server.log" 2>&1 || e2e_fail "adduser $1 failed"
}

# A script of the server with its query, as given (already percent-encoded); prints the body.
e2e_get() {
    curl -s --max-time 10 --noproxy '*' "$E2E_BASE$1"
}
# e2e_get_has <script?query> <text>: the body holds the text, byte for byte.
e2e_get_has() { e2e_get "$1" | LC_ALL=C grep -qF "$2"; }

# The server's request log holds a request line matching the extended regex.
e2e_logged() { LC_ALL=C grep -aEq "$1" "$E2E_WORK/requests.txt"; }

# e2e_start <name> <program> <args...>: runs in $E2E_WORK; its pid in $E2E_LAST_PID.
e2e_start() {
    local name=$1
    shift
    (cd "$E2E_WORK" && exec "$@" >"$E2E_WORK/$name.log" 2>&1) &
    E2E_LAST_PID=$!
    E2E_PIDS+=($E2E_LAST_PID)
}

# e2e_wait_output <tenths of a second> <command...>: prints the command's output once it prints
# something.
e2e_wait_output() {
    local n=$1 out=""
    shift
    while ((n-- > 0)); do
        out=$("$@")
        [ -n "$out" ] && { echo "$out"; return 0; }
        sleep 0.1
    done
    return 1
}

# Prints the id of a visible window of that process (whose name matches the regex).
e2e_window_of() {
    xdotool search --all --onlyvisible --pid "$1" --name "${2:-.}" 2>/dev/null | head -n 1
}
e2e_wait_window() {
    e2e_wait_output "${3:-100}" e2e_window_of "$1" "${2:-.}"
}
