#!/usr/bin/env bash
# The Wine session the host's tests run in, headless: an Xvfb display (Wine's X11 driver; its
# display-less driver clips windows to a 1024 × 768 screen) and one persistent wineserver with
# Wine's own services already running, so that each test pays only for its programs.
#
#     wine_session.sh start              make the prefix if needed, start the display and Wine
#     wine_session.sh run PROGRAM [ARGS] run a Windows program in the session; without a running
#                                        session, in a private one that ends with the program
#     wine_session.sh stop               end every Wine process of the prefix and the display
#
# Needs WINEPREFIX, TARNEL_WINE (wine64) and TARNEL_WINESERVER; the session's files live in
# $WINEPREFIX.session/.
set -uo pipefail
: "${WINEPREFIX:?}" "${TARNEL_WINE:?}" "${TARNEL_WINESERVER:?}"

session=$WINEPREFIX.session
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers; the tests' dwmapi.dll beside the programs before Wine's own.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;dwmapi=n,b"

running() {
    [[ -s $session/xvfb.pid && -s $session/display ]] && kill -0 "$(cat "$session/xvfb.pid")" 2>/dev/null
}

# Starts Xvfb detached from our output (CTest waits for every holder of its pipes to go).
start_display() {
    local dir=$1
    rm -f "$dir/display"
    setsid Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp -noreset \
        3>"$dir/display" </dev/null >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    for _ in $(seq 200); do
        [[ -s $dir/display ]] && break
        kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null || break
        sleep 0.05
    done
    [[ -s $dir/display ]] || { cat "$dir/xvfb.log" >&2; echo "Xvfb did not start" >&2; return 1; }
}

stop_display() {
    local dir=$1
    if [[ -s $dir/xvfb.pid ]]; then
        kill "$(cat "$dir/xvfb.pid")" 2>/dev/null
        rm -f "$dir/xvfb.pid" "$dir/display"
    fi
}

# Wine's services start with the first program; started here, they keep no test's output open.
start_wine() {
    local dir=$1
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
        "$TARNEL_WINE" wineboot --init </dev/null >"$dir/wineboot.log" 2>&1 ||
            { cat "$dir/wineboot.log" >&2; return 1; }
    fi
    "$TARNEL_WINESERVER" -p </dev/null >/dev/null 2>&1
    "$TARNEL_WINE" cmd /c exit </dev/null >>"$dir/wineboot.log" 2>&1
}

case ${1:-} in
start)
    mkdir -p "$session"
    stop_display "$session"
    "$TARNEL_WINESERVER" -k 2>/dev/null
    start_display "$session" || exit 1
    export DISPLAY=":$(cat "$session/display")"
    start_wine "$session" || exit 1
    ;;
stop)
    "$TARNEL_WINESERVER" -k 2>/dev/null
    stop_display "$session"
    ;;
run)
    shift
    if running; then
        export DISPLAY=":$(cat "$session/display")"
        exec "$TARNEL_WINE" "$@"
    fi
    private=$(mktemp -d)
    trap '"$TARNEL_WINESERVER" -k 2>/dev/null; stop_display "$private"; rm -rf "$private"' EXIT
    start_display "$private" || exit 1
    export DISPLAY=":$(cat "$private/display")"
    start_wine "$private" || exit 1
    "$TARNEL_WINE" "$@"
    ;;
*)
    echo "usage: wine_session.sh start | stop | run PROGRAM [ARGUMENTS...]" >&2
    exit 2
    ;;
esac
