# Sourced after wine-env.sh by the scripts that host the control: registers the built control
# in the private prefix when it is not registered from that file yet.

# tolvane_register_control OCX: regsvr32 when the registry names another file for the control
# or the file changed since it was registered.
tolvane_register_control() {
    local ocx=$1 stamp="$WINEPREFIX/.tolvane-registered" want
    [ -f "$ocx" ] || { echo "host: $ocx is missing (scripts/build win32 builds it)" >&2; return 1; }
    want="$(stat -c '%Y %s' "$ocx") $ocx"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] &&
        wine reg query 'HKCR\TOLVANE.TolvaneCtrl.1\CLSID' </dev/null >/dev/null 2>&1; then
        return 0
    fi
    if ! wine regsvr32 /s "$ocx" </dev/null >/dev/null 2>&1; then
        echo "host: regsvr32 could not register $ocx" >&2
        return 1
    fi
    echo "$want" >"$stamp"
}
