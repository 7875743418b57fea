#!/usr/bin/env bash
# Load test of tarn-server against nginx on loopback, with wrk, all cases in one run.
#   bench/server/run.sh [BUILD_DIR] [SECONDS]
# Uses the tarn-server of an existing build (builds nothing). Cases, side by side with nginx
# serving static files of the same sizes as the replies:
#   - 64 connections: the login exchange (GameTieYing, credentials cached after the first
#     request) and the rank list (GameLoveHanYiSe, 50 rows);
#   - 1,000 and 10,000 kept-alive connections on the rank list (timeouts counted);
#   - a login while 300 connections send their headers slowly;
#   - PostgreSQL from the first second after the start, 64 connections;
#   - the write-heavy mix on one process against three on one PostgreSQL.
# Prints requests/s, p99 latency and the ratios against the targets.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../../build}
seconds=${2:-10}
connections=64
threads=${WRK_THREADS:-4}
server="$build/server/tarn-server"
key=${TARN_CLIENT_KEY:-TarnClientKey1}

for tool in wrk nginx curl python3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
[ -x "$server" ] || { echo "run.sh: no tarn-server in $build (build the tarn-server target first)" >&2; exit 1; }

work=$(mktemp -d /tmp/tarn-bench-XXXXXX)
chmod 755 "$work"
server_pid="" nginx_pid="" slow_pid=""
ulimit -n "$(ulimit -Hn)"   # 10,000 connections on each side
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  [ -n "$slow_pid" ] && kill "$slow_pid" 2>/dev/null && wait "$slow_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

# A database with 60 opponents and one player to log in as.
"$server" --db "$work/bench.db" --log-level warn seed 60 >/dev/null
# The server's own defaults (threads, workers, keep-alive, database connections): what an
# operator gets, but for the connections allowed per address: every wrk connection comes from
# 127.0.0.1.
"$server" --db "$work/bench.db" --listen 127.0.0.1:0 --port-file "$work/port" --log-level warn \
  --connections-per-address 20000 ${TARN_SERVER_ARGS:-} 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")
base="http://127.0.0.1:$port/ODBBaFaLiya.asmx"

uid=$(curl -s -d "LiYan=BenchUser&YanXi=benchpw1&hanyise=Tarn&jintaixi=$key" "$base/GameHanJiang" |
  sed -n 's/.*com\/">\([0-9]*\)\[.*/\1/p')
[ -n "$uid" ] || { echo "run.sh: registration failed" >&2; cat "$work/server.log" >&2; exit 1; }

login_body="hanyise=$key&JinTai=BenchUser&TaiXi=benchpw1&NiuDun=Tarn"
rank_body="tawani=BenchUser&yibu=benchpw1&TaiXi=$uid&NiuDun=$key"
curl -s -d "$login_body" "$base/GameTieYing" >"$work/login.xml"   # also fills the credentials cache
curl -s -d "$rank_body" "$base/GameLoveHanYiSe" >"$work/rank.xml"
rows=$(grep -o ']' "$work/rank.xml" | wc -l)
[ "$rows" -eq 50 ] || { echo "run.sh: rank list has $rows rows, expected 50" >&2; exit 1; }

post_script() {  # $1 file, $2 body
  cat >"$1" <<LUA
wrk.method = "POST"
wrk.body = "$2"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA
}
post_script "$work/login.lua" "$login_body"
post_script "$work/rank.lua" "$rank_body"

# nginx: its own prefix and config, the two reply files as static content.
mkdir -p "$work/nginx/html" "$work/nginx/logs"
cp "$work/login.xml" "$work/nginx/html/login.xml"
cp "$work/rank.xml" "$work/nginx/html/rank.xml"
chmod -R a+rX "$work/nginx"
nport=$(free_port)
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user nobody nogroup;"
cat >"$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
worker_rlimit_nofile 40000;
events { worker_connections 20000; }
http {
  access_log off;
  default_type text/xml;
  client_body_temp_path $work/nginx/tmp-body;
  proxy_temp_path $work/nginx/tmp-proxy;
  fastcgi_temp_path $work/nginx/tmp-fcgi;
  uwsgi_temp_path $work/nginx/tmp-uwsgi;
  scgi_temp_path $work/nginx/tmp-scgi;
  keepalive_requests 1000000;
  server { listen 127.0.0.1:$nport backlog=4096; root $work/nginx/html; }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 200); do curl -sf "http://127.0.0.1:$nport/login.xml" >/dev/null && break; sleep 0.05; done

measure() {  # $1 label, $2 connections, rest: wrk arguments; prints "label rps p99_ms timeouts"
  local label=$1 conns=$2; shift 2
  local out
  out=$(wrk -t"$threads" -c"$conns" -d"${seconds}s" --latency "$@")
  local rps p99 errors timeouts
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1=="99%" {print $2}' <<<"$out")
  errors=$(awk '/Non-2xx|Socket errors/ {print}' <<<"$out")
  timeouts=$(sed -n 's/.*timeout \([0-9]*\).*/\1/p' <<<"$out")
  [ -z "$errors" ] || echo "  ($label: $errors)" >&2
  # wrk prints latencies with a unit; convert to milliseconds.
  p99=$(python3 -c "import re,sys; v=sys.argv[1]; m=re.match(r'([0-9.]+)(us|ms|s)',v); f={'us':0.001,'ms':1,'s':1000}[m.group(2)]; print(round(float(m.group(1))*f,3))" "$p99")
  echo "$label $rps $p99 ${timeouts:-0}"
}

echo "tarn-server bench: wrk -t$threads -d${seconds}s on 127.0.0.1, $(nproc) cores"
echo "reply sizes: login $(stat -c %s "$work/login.xml") bytes, rank $(stat -c %s "$work/rank.xml") bytes"
results=()
results+=("$(measure tarn_login 64 -s "$work/login.lua" "$base/GameTieYing")")
results+=("$(measure nginx_login 64 "http://127.0.0.1:$nport/login.xml")")
results+=("$(measure tarn_rank 64 -s "$work/rank.lua" "$base/GameLoveHanYiSe")")
results+=("$(measure nginx_rank 64 "http://127.0.0.1:$nport/rank.xml")")
for c in 1000 10000; do
  results+=("$(measure "tarn_rank_$c" "$c" -s "$work/rank.lua" "$base/GameLoveHanYiSe")")
  results+=("$(measure "nginx_rank_$c" "$c" "http://127.0.0.1:$nport/rank.xml")")
done

# 300 connections that send their headers a byte at a time, and a player's login meanwhile.
python3 "$here/slow.py" 127.0.0.1 "$port" 300 "$((seconds + 5))" &
slow_pid=$!
sleep 2
slow_ms=$(python3 - "$port" "$login_body" <<'PY'
import http.client, sys, time
port, body = int(sys.argv[1]), sys.argv[2]
worst = 0.0
for _ in range(20):
    t = time.monotonic()
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    c.request("POST", "/ODBBaFaLiya.asmx/GameTieYing", body,
              {"Content-Type": "application/x-www-form-urlencoded"})
    r = c.getresponse(); r.read(); c.close()
    assert r.status == 200, r.status
    worst = max(worst, (time.monotonic() - t) * 1000)
    time.sleep(0.05)
print(round(worst, 2))
PY
)
kill "$slow_pid" 2>/dev/null; wait "$slow_pid" 2>/dev/null || true; slow_pid=""
results+=("slow_login 0 $slow_ms 0")
kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""

# PostgreSQL: wrk starts as soon as the server listens (its first seconds are measured), then
# the write-heavy mix on one process and on three.
cat >"$work/writes.lua" <<'LUA'
-- 70% rewarded videos (a write each), 30% logins. Each wrk thread takes its players in turn
-- (16 each), so that one player rarely has two requests in flight, as in a game.
local key = os.getenv("TARN_KEY")
local first, turn = 0, 0
setup = function(thread)
  thread:set("first", first)
  first = first + 16
end
request = function()
  turn = turn + 1
  local name, pw = "Bench" .. (first + turn % 16), "benchpw1"
  if turn % 10 < 7 then
    return wrk.format("POST", "/ODBBaFaLiya.asmx/GameSufeiMasuo",
      {["Content-Type"] = "application/x-www-form-urlencoded"},
      "lanpade=" .. name .. "&fabu=" .. pw .. "&TaiXi=0%5B0&NiuDun=" .. key)
  end
  return wrk.format("POST", "/ODBBaFaLiya.asmx/GameTieYing",
    {["Content-Type"] = "application/x-www-form-urlencoded"},
    "hanyise=" .. key .. "&JinTai=" .. name .. "&TaiXi=" .. pw .. "&NiuDun=Tarn")
end
LUA
export TARN_KEY=$key
pg_first() {  # runs inside server-cluster: register, fill the memory, then measure at once
  local work=$BENCH_WORK
  local b="http://127.0.0.1:$TARN_PORT/ODBBaFaLiya.asmx"
  "$server" --db "$TARN_DB" --log-level warn seed 60 >/dev/null
  local u
  u=$(curl -s -d "LiYan=BenchUser&YanXi=benchpw1&hanyise=Tarn&jintaixi=$key" "$b/GameHanJiang" |
    sed -n 's/.*com\/">\([0-9]*\)\[.*/\1/p')
  curl -s -d "$login_body" "$b/GameTieYing" >/dev/null
  post_script "$work/pg_rank.lua" "tawani=BenchUser&yibu=benchpw1&TaiXi=$u&NiuDun=$key"
  measure pg_login 64 -s "$work/login.lua" "$b/GameTieYing"
  measure pg_rank 64 -s "$work/pg_rank.lua" "$b/GameLoveHanYiSe"
}
writes() {  # $1 label; runs inside server-cluster
  local work=$BENCH_WORK
  local b="http://127.0.0.1:$TARN_PORT/ODBBaFaLiya.asmx"
  for i in $(seq 0 63); do
    curl -s -d "LiYan=Bench$i&YanXi=benchpw1&hanyise=Tarn&jintaixi=$key" "$b/GameHanJiang" >/dev/null
  done
  measure "$1" 64 -s "$work/writes.lua" "$b/GameSufeiMasuo"
}
export -f pg_first writes measure post_script
BENCH_WORK=$work
export server key login_body BENCH_WORK threads seconds
cluster="$here/../../scripts/server-cluster"
mapfile -t pg < <("$cluster" "$build" 1 bash -c pg_first)
results+=("${pg[@]}")
results+=("$(TARN_SERVER_ARGS="--video-limit 1000000 --register-limit 1000 --pwhash-opslimit 1 --pwhash-memlimit 8192" \
  "$cluster" "$build" 1 bash -c 'writes writes_1')")
results+=("$(TARN_SERVER_ARGS="--video-limit 1000000 --register-limit 1000 --pwhash-opslimit 1 --pwhash-memlimit 8192" \
  "$cluster" "$build" 3 bash -c 'writes writes_3')")

printf '%s\n' "${results[@]}" | python3 -c '
import sys
r = {}
for l in sys.stdin:
    f = l.split()
    if len(f) == 4:
        r[f[0]] = (float(f[1]), float(f[2]), int(f[3]))
print("%-44s %12s %10s %9s" % ("case", "requests/s", "p99 ms", "timeouts"))
rows = [("tarn_login", "tarn-server GameTieYing, 64 conns"), ("nginx_login", "nginx static, same size"),
        ("tarn_rank", "tarn-server GameLoveHanYiSe, 64 conns"), ("nginx_rank", "nginx static, same size"),
        ("tarn_rank_1000", "tarn-server rank list, 1,000 conns"), ("nginx_rank_1000", "nginx, 1,000 conns"),
        ("tarn_rank_10000", "tarn-server rank list, 10,000 conns"), ("nginx_rank_10000", "nginx, 10,000 conns"),
        ("pg_login", "PostgreSQL login, from the start"), ("pg_rank", "PostgreSQL rank list, from the start"),
        ("writes_1", "write-heavy mix, 1 process (PostgreSQL)"), ("writes_3", "write-heavy mix, 3 processes")]
for k, name in rows:
    if k in r:
        print("%-44s %12.0f %10.2f %9d" % (name, r[k][0], r[k][1], r[k][2]))
    else:
        print("%-44s %12s" % (name, "missing"))
def check(text, ok):
    print("%-4s %s" % ("ok" if ok else "MISS", text))
def ratio(a, b):
    return r[a][0] / r[b][0] if a in r and b in r and r[b][0] else 0.0
print()
for what in ["login", "rank"]:
    t, n = "tarn_" + what, "nginx_" + what
    if t in r and n in r:
        check("%s at 64: %.2fx nginx throughput (>= 0.6), p99 %.2f ms (<= 2)" % (what, ratio(t, n), r[t][1]),
              ratio(t, n) >= 0.6 and r[t][1] <= 2)
for c in ["1000", "10000"]:
    t, n = "tarn_rank_" + c, "nginx_rank_" + c
    if t in r and n in r:
        check("rank at %s: %d timeouts (0), p99 %.2f ms = %.2fx nginx (<= 3)" % (c, r[t][2], r[t][1], r[t][1] / max(r[n][1], 0.001)),
              r[t][2] == 0 and r[t][1] <= 3 * r[n][1])
if "slow_login" in r:
    check("login beside 300 slow connections: worst %.2f ms (<= 50)" % r["slow_login"][1], r["slow_login"][1] <= 50)
for k, s in [("pg_login", "tarn_login"), ("pg_rank", "tarn_rank")]:
    if k in r and s in r:
        check("%s from the start: p99 %.2f ms (<= 5), %.2fx SQLite throughput (>= 0.5)" % (k, r[k][1], ratio(k, s)),
              r[k][1] <= 5 and ratio(k, s) >= 0.5)
if "writes_1" in r and "writes_3" in r:
    check("write-heavy mix: 3 processes %.2fx one (>= 2)" % ratio("writes_3", "writes_1"), ratio("writes_3", "writes_1") >= 2)
'
