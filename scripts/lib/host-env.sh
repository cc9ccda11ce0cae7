# Sourced by the scripts that host the control (with wine-env.sh): the Windows build of an
# architecture, and the built control registered in the private prefix when it is not registered
# from that file yet.

# tolvane_arch ARCH: checks ARCH (win32 or win64) and sets tolvane_build to its build folder.
tolvane_arch() {
    case "$1" in
    win32 | win64) tolvane_build="$root/build/$1" ;;
    *) echo "unknown architecture $1 (win32 or win64)" >&2; return 2 ;;
    esac
}

# tolvane_register_control OCX [ARCH]: regsvr32 (the 64-bit one from System32 for win64, the
# 32-bit one from SysWOW64 for win32, the default) when the registry's view of that architecture
# names another file for the control or the file changed since it was registered.
tolvane_register_control() {
    local ocx=$1 arch=${2:-win32} stamp want regsvr32 view
    stamp="$WINEPREFIX/.tolvane-registered-$arch"
    [ -f "$ocx" ] || { echo "host: $ocx is missing (scripts/build $arch builds it)" >&2; return 1; }
    if [ "$arch" = win64 ]; then
        regsvr32='C:\windows\system32\regsvr32.exe' view=/reg:64
    else
        regsvr32='C:\windows\syswow64\regsvr32.exe' view=/reg:32
    fi
    want="$(stat -c '%Y %s' "$ocx") $ocx"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] &&
        wine reg query 'HKCR\CLSID\{AE2FE9FD-5B8A-4BDC-9DD7-12AC1E98AE31}\InprocServer32' $view \
            </dev/null >/dev/null 2>&1; then
        return 0
    fi
    if ! wine "$regsvr32" /s "$ocx" </dev/null >/dev/null 2>&1; then
        echo "host: regsvr32 could not register $ocx" >&2
        return 1
    fi
    echo "$want" >"$stamp"
}
