#!/usr/bin/env bash
# Load test of tarn-server against nginx on loopback, with wrk at 64 connections.
#   bench/server/run.sh [BUILD_DIR] [SECONDS]
# Uses the tarn-server of an existing build (builds nothing). Measures the login exchange
# (GameTieYing, credentials cached after the first request) and the rank list
# (GameLoveHanYiSe, 50 rows), then nginx serving static files of the same sizes as those
# replies, all in the same run, and prints requests/s, p99 latency and the ratios.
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
server_pid="" nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

# A database with 60 opponents and one player to log in as.
"$server" --db "$work/bench.db" --log-level warn seed 60 >/dev/null
# The server's own defaults (threads, keep-alive, database connections): what an operator gets.
"$server" --db "$work/bench.db" --listen 127.0.0.1:0 --port-file "$work/port" --log-level warn \
  ${TARN_SERVER_ARGS:-} 2>"$work/server.log" &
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
events { worker_connections 1024; }
http {
  access_log off;
  default_type text/xml;
  client_body_temp_path $work/nginx/tmp-body;
  proxy_temp_path $work/nginx/tmp-proxy;
  fastcgi_temp_path $work/nginx/tmp-fcgi;
  uwsgi_temp_path $work/nginx/tmp-uwsgi;
  scgi_temp_path $work/nginx/tmp-scgi;
  keepalive_requests 1000000;
  server { listen 127.0.0.1:$nport; root $work/nginx/html; }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 200); do curl -sf "http://127.0.0.1:$nport/login.xml" >/dev/null && break; sleep 0.05; done

measure() {  # $1 label, rest: wrk arguments; prints "label rps p99_ms"
  local label=$1; shift
  local out
  out=$(wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency "$@")
  local rps p99 errors
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1=="99%" {print $2}' <<<"$out")
  errors=$(awk '/Non-2xx|Socket errors/ {print}' <<<"$out")
  [ -z "$errors" ] || echo "  ($label: $errors)" >&2
  # wrk prints latencies with a unit; convert to milliseconds.
  p99=$(python3 -c "import re,sys; v=sys.argv[1]; m=re.match(r'([0-9.]+)(us|ms|s)',v); f={'us':0.001,'ms':1,'s':1000}[m.group(2)]; print(round(float(m.group(1))*f,3))" "$p99")
  echo "$label $rps $p99"
}

echo "tarn-server bench: wrk -t$threads -c$connections -d${seconds}s on 127.0.0.1, $(nproc) cores"
echo "reply sizes: login $(stat -c %s "$work/login.xml") bytes, rank $(stat -c %s "$work/rank.xml") bytes"
results=()
results+=("$(measure tarn_login -s "$work/login.lua" "$base/GameTieYing")")
results+=("$(measure nginx_login "http://127.0.0.1:$nport/login.xml")")
results+=("$(measure tarn_rank -s "$work/rank.lua" "$base/GameLoveHanYiSe")")
results+=("$(measure nginx_rank "http://127.0.0.1:$nport/rank.xml")")

printf '%s\n' "${results[@]}" | python3 -c '
import sys
r = {l.split()[0]: (float(l.split()[1]), float(l.split()[2])) for l in sys.stdin if l.strip()}
print("%-32s %12s %10s" % ("case", "requests/s", "p99 ms"))
names = {"tarn_login": "tarn-server GameTieYing", "nginx_login": "nginx static, same size",
         "tarn_rank": "tarn-server GameLoveHanYiSe", "nginx_rank": "nginx static, same size"}
for k in ["tarn_login", "nginx_login", "tarn_rank", "nginx_rank"]:
    print("%-32s %12.0f %10.2f" % (names[k], r[k][0], r[k][1]))
for what in ["login", "rank"]:
    t, n = r["tarn_" + what], r["nginx_" + what]
    print("%s: tarn-server/nginx throughput %.2f, p99 %.2fx" % (what, t[0] / n[0], t[1] / n[1]))
'
