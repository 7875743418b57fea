#!/usr/bin/env bash
# cmake --install into a temporary prefix, then the installed programs run from there.
# usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake=$1 build=$2 source=$3
here=$(dirname "${BASH_SOURCE[0]}")
. "$here/common.sh"
tmp=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill -KILL "$server_pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
prefix=$tmp/prefix

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || {
    cat "$tmp/install.log"
    fail "cmake --install"
}

# Where each installed file belongs: executables, then data.
for exe in bin/tarn bin/tarn-server; do
    [ -x "$prefix/$exe" ] || fail "$exe is not installed as an executable"
done
for file in \
    share/doc/tarn-server/server.md \
    share/doc/tarn-server/packaging.md \
    share/doc/tarn-server/server.conf.example \
    etc/tarn/server.conf \
    lib/systemd/system/tarn-server.service \
    share/applications/tarn.desktop \
    share/icons/hicolor/scalable/apps/tarn.svg; do
    [ -s "$prefix/$file" ] || fail "$file is missing or empty"
done
# The assets are the source's, every file, nothing else (no editor settings).
diff -r -x '.*' "$source/assets" "$prefix/share/tarn/assets" || fail "installed assets differ from assets/"
if find "$prefix/share/tarn/assets" -name '.*' | grep -q .; then
    fail "hidden files among the installed assets"
fi

# The menu entry starts the installed client and names the installed icon.
desktop=$prefix/share/applications/tarn.desktop
grep -qx 'Exec=tarn --windowed' "$desktop" || fail "tarn.desktop does not run 'tarn --windowed'"
grep -qx 'Icon=tarn' "$desktop" || fail "tarn.desktop does not name the icon 'tarn'"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate refuses tarn.desktop"
else
    echo "skipped: desktop-file-validate not installed (desktop-file-utils)"
fi

# The unit runs this prefix's server on this prefix's settings; the database those settings name
# lies in the state directory the unit gives the service.
unit=$prefix/lib/systemd/system/tarn-server.service
grep -qx "ExecStart=$prefix/bin/tarn-server --config $prefix/etc/tarn/server.conf" "$unit" ||
    fail "ExecStart of the unit: $(grep ExecStart= "$unit")"
state=$(sed -n 's/^StateDirectory=//p' "$unit")
db=$(sed -n 's/^db *= *//p' "$prefix/etc/tarn/server.conf")
[ -n "$state" ] && [[ "$db" == /var/lib/$state/* ]] ||
    fail "database '$db' is not in the unit's state directory '/var/lib/$state'"
if command -v systemd-analyze >/dev/null; then
    # verify exits 0 on warnings too (an unknown key is ignored); any remark on the unit fails.
    systemd-analyze verify "$unit" >"$tmp/verify.log" 2>&1 || {
        cat "$tmp/verify.log"
        fail "systemd-analyze verify"
    }
    if grep -F 'tarn-server.service' "$tmp/verify.log"; then
        fail "systemd-analyze verify remarks on the unit"
    fi
else
    echo "skipped: systemd-analyze not installed, the unit is not verified"
fi

# The installed server: its help, then a start on the example settings (database and address
# moved into the temporary folder) and a clean stop.
"$prefix/bin/tarn-server" --help >"$tmp/help.txt" || fail "tarn-server --help exits $?"
grep -q '^usage: tarn-server' "$tmp/help.txt" || fail "tarn-server --help prints no usage"
"$prefix/bin/tarn-server" --config "$prefix/etc/tarn/server.conf" --db "$tmp/tarn.db" \
    --listen 127.0.0.1:0 --port-file "$tmp/port" 2>"$tmp/server.log" &
server_pid=$!
for _ in $(seq 200); do
    [ -s "$tmp/port" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
done
[ -s "$tmp/port" ] || {
    cat "$tmp/server.log"
    fail "the installed server did not listen with the example settings"
}
kill -TERM "$server_pid"
status=0
wait "$server_pid" || status=$?
server_pid=
[ "$status" = 0 ] || {
    cat "$tmp/server.log"
    fail "the installed server exited $status on SIGTERM"
}

check_installed_client "$prefix/bin/tarn" "$prefix/share/tarn/assets" "$tmp/config"
echo "packaging: install layout, unit, server and client in $prefix checked"
