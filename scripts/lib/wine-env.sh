# Sourced by the scripts that run Windows programs: a private Wine prefix inside the build tree,
# one persistent wineserver, and an X display (Xvfb unless asked to use the user's display).
# The prefix is 64-bit and runs the programs of both Windows builds: a 64-bit program sees the
# 64-bit registry view and System32, a 32-bit one the 32-bit view and SysWOW64.
#
# Runs side by side in one checkout (scripts/test, scripts/host, scripts/demo, ...) each take a
# prefix of their own: the first that no living run owns of build/wineprefix, build/wineprefix-2,
# build/wineprefix-3, ... A prefix's owner is the process id in PREFIX.owner. A wineserver is
# per prefix, so a run only ever starts and ends its own. A prefix is made the first time a run
# needs it: build/wineprefix by wineboot (about 15 s, 1.3 GB), a further one as a copy of it whose
# system DLL folders (nearly all of those bytes, which no run writes) are hard links.
# Everything started here is stopped by tolvane_wine_stop, which the caller traps on EXIT.

: "${root:?root must be set}"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

tolvane_xvfb_pids=()
tolvane_wineserver_started=""
tolvane_prefix_owned=""

# tolvane_xvfb: starts a private Xvfb and sets tolvane_xvfb_display to its display (":N").
tolvane_xvfb() {
    local fifo n=""
    if ! command -v Xvfb >/dev/null; then
        echo "wine-env: Xvfb is not installed (scripts/setup installs it)" >&2
        return 1
    fi
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
    tolvane_xvfb_pids+=($!)
    read -r n <"$fifo" || true
    rm -f "$fifo"
    if [ -z "$n" ]; then
        echo "wine-env: Xvfb ended without giving a display" >&2
        return 1
    fi
    tolvane_xvfb_display=":$n"
}

# tolvane_display [user]: with "user" keep an existing DISPLAY; otherwise start a private Xvfb.
tolvane_display() {
    if [ "${1:-}" = user ] && [ -n "${DISPLAY:-}" ]; then
        return 0
    fi
    tolvane_xvfb || return 1
    export DISPLAY=$tolvane_xvfb_display
}

# tolvane_claim FILE: makes this run (the shell's own process, $BASHPID: the script, or a
# subshell of it that runs a build's tests) the owner named in FILE unless a living process owns
# it already; false then, with tolvane_owner set to that process.
# Ownership is a file, not a lock held open: the daemons a run starts (the wineserver) inherit
# open files and may outlive a run that was killed.
tolvane_claim() {
    local lock
    mkdir -p "$root/build"
    # Held only while the owner is read and written: two runs starting at once never both win.
    exec {lock}>"$root/build/.owners.lock"
    flock "$lock"
    tolvane_owner=$(cat "$1" 2>/dev/null || true)
    if [ -n "$tolvane_owner" ] && [ "$tolvane_owner" != "$BASHPID" ] &&
        [ -d "/proc/$tolvane_owner" ]; then
        exec {lock}>&-
        return 1
    fi
    echo "$BASHPID" >"$1"
    exec {lock}>&-
}

# tolvane_wine_prefix: takes the first prefix no living run owns and exports WINEPREFIX.
tolvane_wine_prefix() {
    local n prefix
    for ((n = 1; ; n++)); do
        prefix="$root/build/wineprefix"
        [ "$n" -eq 1 ] || prefix="$prefix-$n"
        tolvane_claim "$prefix.owner" && break
    done
    export WINEPREFIX=$prefix
    tolvane_prefix_owned=$prefix
}

# tolvane_copy_prefix FROM TO: TO made from the prefix FROM (false when FROM is not a made
# prefix): its system DLL folders hard-linked, everything else copied. The registry files are
# written by the server as new files, so a copy taken while FROM is in use is a whole one.
tolvane_copy_prefix() {
    local from=$1 to=$2 d dlls=(drive_c/windows/system32 drive_c/windows/syswow64 drive_c/windows/winsxs)
    [ "$from" != "$to" ] && [ -f "$from/system.reg" ] || return 1
    rm -rf "$to"
    mkdir -p "$to"
    tar -C "$from" "${dlls[@]/#/--exclude=./}" -cf - . | tar -C "$to" -xf - ||
        return 1
    for d in "${dlls[@]}"; do
        [ ! -d "$from/$d" ] || cp -al "$from/$d" "$to/$d" || return 1
    done
}

# tolvane_wine_start: a prefix of this run's own, its wineserver kept for the run, and Wine's
# services and desktop process started.
tolvane_wine_start() {
    local status
    tolvane_wine_prefix
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine-env: making the Wine prefix $WINEPREFIX (once)" >&2
        if ! tolvane_copy_prefix "$root/build/wineprefix" "$WINEPREFIX"; then
            rm -rf "$WINEPREFIX"
            wineboot -i >/dev/null 2>&1 || true
            wineserver -w
        fi
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            echo "wine-env: wineboot could not make the Wine prefix $WINEPREFIX" >&2
            return 1
        fi
    fi
    # A server still up in a prefix we now own was left by a run that has ended without
    # stopping it (killed): nobody uses it any more.
    wineserver -k >/dev/null 2>&1 && wineserver -w
    status=0
    wineserver -p || status=$?
    if [ "$status" -ne 0 ]; then
        echo "wine-env: wineserver -p could not start a server for $WINEPREFIX (status $status)" >&2
        return 1
    fi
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

# tolvane_wine_stop: ends this run's wineserver (and with it every Wine program of its prefix,
# none of another run's) and its Xvfb, and gives the prefix up.
tolvane_wine_stop() {
    if [ -n "$tolvane_wineserver_started" ]; then
        wineserver -k >/dev/null 2>&1 || true
        wineserver -w >/dev/null 2>&1 || true
        tolvane_wineserver_started=""
    fi
    if [ -n "$tolvane_prefix_owned" ]; then
        rm -f "$tolvane_prefix_owned.owner"
        tolvane_prefix_owned=""
    fi
    local pid
    for pid in "${tolvane_xvfb_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    tolvane_xvfb_pids=()
}
