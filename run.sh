#!/usr/bin/env bash
# From a fresh Debian machine to a logged-in main client: installs what the build needs, builds,
# starts vocello-server on the local address, makes a first account when there is none, and
# runs `vocello locale` from a working directory holding its pictures. The server stops once
# vocello and every conversation window it started have ended, or at Ctrl-C.

# The windows of this run are the vocello it starts and the pop processes that vocello starts:
# all of them carry the run's mark in their environment, which a started program inherits.
# A browser that a banner click opened inherits it too, but is neither program.
# True while one of them runs; $1 is the mark, NAME=VALUE.
windows_open() {
    local d comm entry
    for d in /proc/[0-9]*; do
        { read -r comm <"$d/comm"; } 2>/dev/null || continue
        [[ $comm == vocello || $comm == pop ]] || continue
        while IFS= read -r -d '' entry; do
            [[ $entry == "$1" ]] && return 0
        done 2>/dev/null <"$d/environ"
    done
    return 1
}

# Returns once no window of the run is left, or when the server ($1, a process id) has ended.
serve_while_windows_open() {
    while kill -0 "$1" 2>/dev/null && windows_open "$2"; do
        sleep 1
    done
}

# Sourced by the tests for the functions above only.
[[ ${BASH_SOURCE[0]} == "$0" ]] || return 0

set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD=${VOCELLO_BUILD_DIR:-$ROOT/build}
DATA=${XDG_DATA_HOME:-$HOME/.local/share}/vocello
WORK=$DATA/work
DB=$DATA/vocello.db
export VOCELLO_LOCAL_HOST=${VOCELLO_LOCAL_HOST:-127.0.0.1:8437}
# Conversation windows always talk to the public server: point it at the same local one.
export VOCELLO_PUBLIC_HOST=$VOCELLO_LOCAL_HOST

say() { printf 'run.sh: %s\n' "$*" >&2; }

# 1. Packages, only those that are missing.
PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libmicrohttpd-dev libsodium-dev
          libsqlite3-dev fonts-liberation xdg-utils)
missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    say "installing ${missing[*]}"
    SUDO=()
    [ "$(id -u)" -eq 0 ] || SUDO=(sudo)
    "${SUDO[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# 2. Build the three programs (tests and benchmarks are left to CI).
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVOCELLO_BUILD_TESTS=OFF -DVOCELLO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$BUILD" --target vocello pop vocello-server
SERVER=$BUILD/bin/vocello-server
# pop is built beside vocello, where vocello looks for it first.
VOCELLO=$BUILD/bin/vocello

# 3. The working directory: banner frames and the two status pictures.
mkdir -p "$WORK"
cp -r "$ROOT/assets/bmp" "$ROOT/assets/online.bmp" "$ROOT/assets/offline.bmp" "$WORK/"

# 4. A first account when the database has none; the password comes from the terminal only.
if [ -z "$("$SERVER" users --db "$DB" 2>/dev/null)" ]; then
    if [ ! -t 0 ]; then
        say "no account yet: run this from a terminal, or add one with"
        say "  $SERVER adduser --db $DB NAME   (password on standard input)"
        exit 1
    fi
    say "no account yet: choose a user name and a password"
    name=""
    while [ -z "$name" ]; do read -r -p "Nome utente: " name; done
    while :; do
        read -r -s -p "Password: " pw1; echo
        read -r -s -p "Password (di nuovo): " pw2; echo
        [ -n "$pw1" ] && [ "$pw1" = "$pw2" ] && break
        say "the two passwords differ or are empty; try again"
    done
    printf '%s\n' "$pw1" | "$SERVER" adduser --db "$DB" "$name"
    unset pw1 pw2
fi

# 5. The server on the local address, stopped once the windows of this run have ended.
PORTFILE=$DATA/server.port
rm -f "$PORTFILE"
"$SERVER" serve --listen "$VOCELLO_LOCAL_HOST" --port-file "$PORTFILE" --db "$DB" \
    >>"$DATA/server.log" 2>&1 &
SERVER_PID=$!
trap 'kill "$SERVER_PID" 2>/dev/null; wait "$SERVER_PID" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
for _ in $(seq 100); do
    [ -s "$PORTFILE" ] && break
    kill -0 "$SERVER_PID" 2>/dev/null || { say "vocello-server did not start; see $DATA/server.log"; exit 1; }
    sleep 0.1
done
[ -s "$PORTFILE" ] || { say "vocello-server is not listening; see $DATA/server.log"; exit 1; }

# 6. vocello, then the conversation windows it led to.
export VOCELLO_RUN="$$.$(date +%s%N)"
say "server on http://$VOCELLO_LOCAL_HOST/vocello/, working directory $WORK"
cd "$WORK"
"$VOCELLO" locale || say "vocello ended with status $?"
if windows_open "VOCELLO_RUN=$VOCELLO_RUN"; then
    say "the server stays up while the conversation windows are open (Ctrl-C stops it)"
    serve_while_windows_open "$SERVER_PID" "VOCELLO_RUN=$VOCELLO_RUN"
fi
