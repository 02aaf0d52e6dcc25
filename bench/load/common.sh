# Shared by the load scripts: sourced, with ROOT set to the repository's root and BUILD to the
# build folder. Builds the server and the load generator, makes a scratch folder that is
# removed at exit, and starts the server on a free loopback port.
BUILD=${BUILD:-$ROOT/build-bench}
if [ ! -f "$BUILD/build.ninja" ] && [ ! -f "$BUILD/Makefile" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOCELLO_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target vocello-server vocello_loadgen >/dev/null
SERVER=$BUILD/bin/vocello-server
LOADGEN=$BUILD/bench/load/vocello_loadgen

WORK=$(mktemp -d /tmp/vocello-load-XXXXXX)
SERVER_PID=
NGINX_PID=
cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
    [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# make_accounts N: accounts u0..u(N-1), all with the password "pw": one made by adduser, its
# hash copied to the rest, since N argon2 runs would only time the set-up. The hash has the
# cost that VOCELLO_SERVER_FAST_HASH selects.
DB=$WORK/load.db
make_accounts() {
    echo pw | "$SERVER" adduser --db "$DB" u0
    sqlite3 "$DB" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1 - 1)
      INSERT INTO account(name, hash) SELECT CAST('u' || i AS BLOB),
      (SELECT hash FROM account WHERE name = CAST('u0' AS BLOB)) FROM n;"
}

# start_server ARGS...: serve the scratch database; sets PORT.
start_server() {
    "$SERVER" serve --listen 127.0.0.1:0 --db "$DB" --port-file "$WORK/port" "$@" \
        2>"$WORK/server.err" &
    SERVER_PID=$!
    i=0
    while [ ! -s "$WORK/port" ]; do
        i=$((i + 1)); [ $i -gt 200 ] && { echo "server did not start" >&2; exit 1; }
        sleep 0.05
    done
    PORT=$(cat "$WORK/port")
}
