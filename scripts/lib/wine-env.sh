# Sourced by the scripts that run Windows programs: a private Wine prefix inside the build tree,
# one persistent wineserver, and an X display (Xvfb unless asked to use the user's display).
# The prefix is 64-bit and runs the programs of both Windows builds: a 64-bit program sees the
# 64-bit registry view and System32, a 32-bit one the 32-bit view and SysWOW64.
# Everything started here is stopped by tolvane_wine_stop, which the caller traps on EXIT.

: "${root:?root must be set}"
export WINEPREFIX="$root/build/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

tolvane_xvfb_pids=()
tolvane_wineserver_started=""

# tolvane_xvfb: starts a private Xvfb and sets tolvane_xvfb_display to its display (":N").
tolvane_xvfb() {
    local fifo n
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
    tolvane_xvfb_pids+=($!)
    read -r n <"$fifo"
    rm -f "$fifo"
    tolvane_xvfb_display=":$n"
}

# tolvane_display [user]: with "user" keep an existing DISPLAY; otherwise start a private Xvfb.
tolvane_display() {
    if [ "${1:-}" = user ] && [ -n "${DISPLAY:-}" ]; then
        return 0
    fi
    tolvane_xvfb
    export DISPLAY=$tolvane_xvfb_display
}

tolvane_wine_start() {
    mkdir -p "$(dirname "$WINEPREFIX")"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i >/dev/null 2>&1 || true
        wineserver -w
    fi
    wineserver -p
    tolvane_wineserver_started=1
    # Start Wine's own services now, detached from our output: a service started by the first
    # test would hold that test's output pipe open and CTest would wait for it forever.
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    # The same for the desktop process: the first program that makes a window would start it
    # with that program's output, which it keeps open while any Wine program runs, so CTest
    # would charge that program with the time of every later one. Started here, it lives until
    # wineserver -k. A program that makes a window (rundll32, which creates its own before it
    # finds no such entry) then waits until the desktop answers.
    wine explorer.exe /desktop </dev/null >/dev/null 2>&1 &
    wine rundll32.exe user32.dll,TolvaneNoSuchEntry </dev/null >/dev/null 2>&1 || true
}

tolvane_wine_stop() {
    if [ -n "$tolvane_wineserver_started" ]; then
        wineserver -k >/dev/null 2>&1 || true
        tolvane_wineserver_started=""
    fi
    local pid
    for pid in "${tolvane_xvfb_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    tolvane_xvfb_pids=()
}
