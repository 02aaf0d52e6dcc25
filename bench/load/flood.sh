#!/bin/sh
# Logins and refreshes while addresses guess passwords at full speed, loopback only (about a
# minute). Accounts have the interactive hash cost; the server runs with its default limits.
# Each step starts a fresh server, so no step inherits remembered passwords or delays:
#  1. no guessing: 100 users at the clients' rates, refreshing every second, and 2 first
#     logins a second of accounts nobody used yet (each costs a password hash);
#  2. the same while ADDRESSES addresses (127.2.a.1) guess u0's password over CONNECTIONS
#     kept-alive connections each, every connection sending its next guess as soon as the
#     last is answered.
# Usage: bench/load/flood.sh [BUILD_DIR]   (default: build-bench beside this repository's root)
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build-bench}
ADDRESSES=${ADDRESSES:-8}
CONNECTIONS=${CONNECTIONS:-64}
DURATION=${DURATION:-20}

command -v sqlite3 >/dev/null 2>&1 || { echo "flood.sh: sqlite3 is needed" >&2; exit 1; }
. "$ROOT/bench/load/common.sh"
unset VOCELLO_SERVER_FAST_HASH
make_accounts 1000

step() { # GUESS_ADDRESSES
    rm -f "$WORK/port"
    start_server
    "$LOADGEN" --port "$PORT" --users 100 --refresh-every 1 --logins-per-s 2 --warmup 3 \
        --duration "$DURATION" --guess-addresses "$1" --guess-connections "$CONNECTIONS"
    kill "$SERVER_PID"
    wait "$SERVER_PID" || true
    SERVER_PID=
}
echo "== 100 users, refresh.php every 1 s, 2 first logins/s, no guessing"
step 0
echo "== the same, $ADDRESSES addresses guessing over $CONNECTIONS connections each"
step "$ADDRESSES"
