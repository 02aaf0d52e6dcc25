#!/bin/sh
# Load run for vocello-server, loopback only, bounded in time (about two minutes):
#  1. N = 100, 1000 and 5000 users at the clients' rates (bench/load/loadgen.cpp);
#  2. pop.php throughput with wrk, side by side with nginx serving a file of the same size.
# Usage: bench/load/run.sh [BUILD_DIR]   (default: build-bench beside this repository's root)
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build-bench}
THREADS=${THREADS:-8}          # server threads, and nginx workers to match
DURATION=${DURATION:-10}       # measured seconds per load step
WRK_SECONDS=${WRK_SECONDS:-5}

for tool in wrk nginx sqlite3 curl; do
    command -v "$tool" >/dev/null 2>&1 || [ -x "/usr/sbin/$tool" ] ||
        { echo "run.sh: $tool is needed" >&2; exit 1; }
done
NGINX=$(command -v nginx || echo /usr/sbin/nginx)

. "$ROOT/bench/load/common.sh"
export VOCELLO_SERVER_FAST_HASH=1
make_accounts 5000
start_server --threads "$THREADS" --max-connections 12000 --max-per-address 1000
BASE=http://127.0.0.1:$PORT/vocello

echo "== users at the clients' rates (pop.php 1/s, pop_cmd.php 1/6 s, userlst.php 1/5 s, refresh.php 1/30 s)"
for N in 100 1000 5000; do
    "$LOADGEN" --port "$PORT" --users "$N" --warmup 3 --duration "$DURATION"
done

# Two pop.php replies: the steady one (nothing new, "serial#") and a first poll of 50 lines.
curl -fsS "$BASE/login.php?user=u0&pass=pw" >/dev/null
curl -fsS "$BASE/login.php?user=u1&pass=pw" >/dev/null
for k in $(seq 1 50); do
    curl -fsS "$BASE/push.php?da=u1&per=u0&mess=line%E7number%E7$k%E7of%E7the%E7conversation" >/dev/null
done
SERIAL=$(curl -fsS "$BASE/pop.php?da=u1&per=u0&istante=0" | cut -d'#' -f1)
STEADY="$BASE/pop.php?da=u1&per=u0&istante=$SERIAL"
FIRST="$BASE/pop.php?da=u1&per=u0&istante=0"

mkdir -p "$WORK/www" "$WORK/nginx"
curl -fsS "$STEADY" >"$WORK/www/steady.txt"
curl -fsS "$FIRST" >"$WORK/www/first.txt"
NGINX_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$WORK/nginx/nginx.conf" <<CONF
worker_processes $THREADS;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    keepalive_requests 1000000;
    client_body_temp_path $WORK/nginx/body;
    proxy_temp_path $WORK/nginx/proxy;
    fastcgi_temp_path $WORK/nginx/fastcgi;
    uwsgi_temp_path $WORK/nginx/uwsgi;
    scgi_temp_path $WORK/nginx/scgi;
    default_type text/plain;
    server { listen 127.0.0.1:$NGINX_PORT; root $WORK/www; }
}
CONF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -g 'daemon off;' 2>"$WORK/nginx/start.err" &
NGINX_PID=$!
sleep 0.5

rate() { # URL: requests per second and p99 from wrk
    wrk -t4 -c64 -d"${WRK_SECONDS}s" --latency "$1" |
        awk '/Requests\/sec/ {r=$2} /^ +99%/ {p=$2} END {printf "%s req/s, p99 %s", r, p}'
}
echo "== pop.php throughput, wrk -t4 -c64 -d${WRK_SECONDS}s, server threads = nginx workers = $THREADS"
echo "   (two rounds, taken in turn, since other work on the machine moves the figures)"
for round in 1 2; do
    echo "round $round: steady reply ($(wc -c <"$WORK/www/steady.txt") bytes): vocello-server $(rate "$STEADY"); nginx $(rate "http://127.0.0.1:$NGINX_PORT/steady.txt")"
    echo "round $round: first poll, 50 lines ($(wc -c <"$WORK/www/first.txt") bytes): vocello-server $(rate "$FIRST"); nginx $(rate "http://127.0.0.1:$NGINX_PORT/first.txt")"
done
