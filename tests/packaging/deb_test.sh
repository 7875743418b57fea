#!/usr/bin/env bash
# cpack -G DEB builds the tarn-server and tarn packages; their contents, control data and the
# unpacked client are checked.
# usage: deb_test.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1 build=$2
here=$(dirname "${BASH_SOURCE[0]}")
. "$here/common.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

(cd "$build" && "$cpack" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1) || {
    cat "$tmp/cpack.log"
    fail "cpack -G DEB"
}
server=$(ls "$tmp"/out/tarn-server_*.deb)
client=$(ls "$tmp"/out/tarn_*.deb)

# Contents: the list is printed for the log; each package holds its own files only.
contains() {
    local deb=$1
    shift
    for path in "$@"; do
        grep -qE "[[:space:]]\./${path#/}\$" "$tmp/contents" || fail "$(basename "$deb") lacks $path"
    done
}
lacks() {
    local deb=$1
    shift
    for path in "$@"; do
        if grep -qE "[[:space:]]\./${path#/}" "$tmp/contents"; then
            fail "$(basename "$deb") holds $path"
        fi
    done
}
echo "== $(basename "$server")"
dpkg-deb -c "$server" | tee "$tmp/contents"
contains "$server" /usr/bin/tarn-server /usr/lib/systemd/system/tarn-server.service \
    /etc/tarn/server.conf /usr/share/doc/tarn-server/server.md \
    /usr/share/doc/tarn-server/server.conf.example
lacks "$server" /usr/bin/tarn$ /usr/share/tarn/
echo "== $(basename "$client")"
dpkg-deb -c "$client" | tee "$tmp/contents"
contains "$client" /usr/bin/tarn /usr/share/tarn/assets/scenes/Login.json \
    /usr/share/applications/tarn.desktop /usr/share/icons/hicolor/scalable/apps/tarn.svg
lacks "$client" /usr/bin/tarn-server /etc/

# Control data: names, library dependencies found by dpkg-shlibdeps, the settings kept as a
# conffile, maintainer scripts that parse.
[ "$(dpkg-deb -f "$server" Package)" = tarn-server ] || fail "server package name"
[ "$(dpkg-deb -f "$client" Package)" = tarn ] || fail "client package name"
dpkg-deb -f "$server" Depends | grep -q 'libsqlite3-0' || fail "tarn-server does not depend on libsqlite3-0"
dpkg-deb -f "$server" Depends | grep -q 'libpq5' || fail "tarn-server does not depend on libpq5"
dpkg-deb -f "$client" Depends | grep -q 'libc6' || fail "tarn has no library dependencies"
dpkg-deb -e "$server" "$tmp/control"
grep -qx /etc/tarn/server.conf "$tmp/control/conffiles" || fail "/etc/tarn/server.conf is no conffile"
for script in postinst prerm postrm; do
    [ -x "$tmp/control/$script" ] || fail "tarn-server has no $script"
    sh -n "$tmp/control/$script" || fail "$script does not parse"
done

# The packaged unit runs the packaged server on /etc/tarn/server.conf.
dpkg-deb -x "$server" "$tmp/server-root"
grep -qx 'ExecStart=/usr/bin/tarn-server --config /etc/tarn/server.conf' \
    "$tmp/server-root/usr/lib/systemd/system/tarn-server.service" || fail "ExecStart of the packaged unit"
"$tmp/server-root/usr/bin/tarn-server" --help >/dev/null || fail "the packaged tarn-server --help exits $?"

# The unpacked client finds the unpacked assets next to it (usr/bin/../share/tarn/assets).
dpkg-deb -x "$client" "$tmp/client-root"
check_installed_client "$tmp/client-root/usr/bin/tarn" "$tmp/client-root/usr/share/tarn/assets" \
    "$tmp/config"
# dpkg installs, upgrades, removes and purges them in an empty root (its maintainer scripts run
# outside it and act only through $DPKG_ROOT or on a running systemd): a local change to the
# settings survives a reinstall, removal keeps the database, purge deletes it.
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
dpkg_root() {
    local force=--force-depends,script-chrootless,confold
    [ "$(id -u)" = 0 ] || force=$force,not-root
    dpkg --root="$root" --log=/dev/null "$force" "$@" >"$tmp/dpkg.log" 2>&1 || {
        cat "$tmp/dpkg.log"
        fail "dpkg $*"
    }
}
dpkg_root -i "$server" "$client"
[ -x "$root/usr/bin/tarn-server" ] && [ -x "$root/usr/bin/tarn" ] || fail "dpkg -i installed no programs"
echo "log-level = warn  # local change" >>"$root/etc/tarn/server.conf"
dpkg_root -i "$server"
grep -q '# local change' "$root/etc/tarn/server.conf" || fail "reinstalling replaced the changed settings"
mkdir -p "$root/var/lib/private/tarn"
touch "$root/var/lib/private/tarn/tarn.db"
dpkg_root -r tarn-server
[ ! -e "$root/usr/bin/tarn-server" ] || fail "dpkg -r left /usr/bin/tarn-server"
[ -e "$root/var/lib/private/tarn/tarn.db" ] || fail "dpkg -r deleted the database"
[ -e "$root/etc/tarn/server.conf" ] || fail "dpkg -r deleted the settings"
dpkg_root -P tarn-server
[ ! -e "$root/var/lib/private/tarn" ] || fail "dpkg -P kept the database"
[ ! -e "$root/etc/tarn" ] || fail "dpkg -P kept /etc/tarn"
dpkg_root -P tarn
[ ! -e "$root/usr/share/tarn" ] || fail "dpkg -P tarn kept its assets"

echo "packaging: $(basename "$server") and $(basename "$client") checked"
