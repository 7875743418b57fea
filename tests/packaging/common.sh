# Helpers shared by the packaging tests (sourced).
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# An installed client starts in the Login scene from the assets installed beside it, and not from
# the source tree's (which it would fall back to): without the installed Login scene it cannot start.
check_installed_client() {
    local exe=$1 assets=$2 config=$3 replies
    replies=$(drive_client "$exe" "$config") || fail "$exe exits $?"
    [ "$replies" = $'{"ok":true,"scene":"Login"}\n{"ok":true}' ] || fail "$exe replies: $replies"
    mv "$assets/scenes/Login.json" "$assets/scenes/Login.json.away"
    if drive_client "$exe" "$config" >/dev/null 2>&1; then
        fail "$exe started without the Login scene in $assets"
    fi
    mv "$assets/scenes/Login.json.away" "$assets/scenes/Login.json"
}

# Runs an installed client headless and prints the driver's replies to `scene` and `quit`. No
# TARN_ASSETS and an empty settings folder, as on a player's machine; no Secret Service (login
# details other suites keep there) and a server address that refuses, so nothing leads it away
# from the Login scene.
drive_client() {
    local exe=$1 config=$2
    mkdir -p "$config"
    printf 'scene\nquit\n' |
        env -u TARN_ASSETS XDG_CONFIG_HOME="$config" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
            "$exe" --headless --drive --server http://127.0.0.1:9
}
