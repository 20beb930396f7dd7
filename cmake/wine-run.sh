#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine.
#
#   wine-run.sh STATE_DIR --setup      create the 32-bit Wine prefix, start an
#                                      X server (Xvfb) and a persistent wineserver
#   wine-run.sh STATE_DIR --cleanup    stop both again
#   wine-run.sh STATE_DIR PROGRAM ARGS...
#
# STATE_DIR lies in the build tree and holds the prefix, never $HOME. ctest runs
# --setup once before the Wine tests (a fixture), so that parallel tests do not
# race on the prefix's first start. Without the set-up (a program run by hand)
# the prefix is created on first use, and the program gets a private Xvfb when
# no display is there.
set -euo pipefail

mkdir -p "$1"
state=$(cd "$1" && pwd)
shift
export WINEPREFIX=$state/prefix
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
# Without winedbg a program that crashes ends at once with its exception
# code; winedbg --auto would keep it (and its test) waiting.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
display_file=$state/display
xvfb_pid_file=$state/xvfb.pid
mkdir -p "$state"

init_prefix() {
  # Wine's helper processes (services, explorer) outlive the program that
  # started them; they must not hold ctest's output pipes, so they are started
  # here with their output going to a log file.
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      {
        wineboot -i
        # A virtual desktop: Wine draws the window frames and manages
        # activation itself, as Windows does, with no X window manager.
        wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f
        wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f
        wineserver -w
      } >>"$state/wineboot.log" 2>&1 </dev/null 9>&-
    fi
    # Debian's Wine without its 64-bit part looks for its own fonts (MS Sans
    # Serif, Marlett for the caption buttons) in /share/wine; the prefix's
    # font folder is searched as well.
    local fonts=$WINEPREFIX/drive_c/windows/Fonts
    if [ -d /usr/share/wine/fonts ] && [ ! -e "$fonts/marlett.ttf" ]; then
      ln -sf /usr/share/wine/fonts/* "$fonts/"
    fi
  ) 9>"$state/prefix.lock"
}

stop() {
  wineserver -k 2>/dev/null || true
  if [ -f "$xvfb_pid_file" ]; then
    kill "$(cat "$xvfb_pid_file")" 2>/dev/null || true
  fi
  rm -f "$xvfb_pid_file" "$display_file"
}

case $1 in
  --setup)
    # What an interrupted run left behind goes first.
    stop
    exec 3< <(setsid Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp \
      2>>"$state/xvfb.log" </dev/null & echo "pid $!")
    read -r _ pid <&3
    read -r number <&3
    echo "$pid" >"$xvfb_pid_file"
    echo ":$number" >"$display_file"
    export DISPLAY=:$number
    init_prefix
    # A persistent server keeps the prefix and its helpers warm between tests.
    setsid wineserver -p </dev/null >/dev/null 2>&1
    wineboot >>"$state/wineboot.log" 2>&1 </dev/null
    echo "Wine prefix $WINEPREFIX ready on display $DISPLAY"
    ;;
  --cleanup)
    stop
    ;;
  *)
    if [ -f "$display_file" ]; then
      DISPLAY=$(cat "$display_file")
      export DISPLAY
    fi
    init_prefix
    run=(wine)
    if [ -z "${DISPLAY:-}" ]; then
      run=(xvfb-run -a -s "-screen 0 1280x1024x24" wine)
    fi
    # The output goes through a file, so that a helper that Wine starts on the
    # way cannot keep the caller's pipe open after the program has ended.
    out=$(mktemp "$state/out.XXXXXX")
    rc=0
    "${run[@]}" "$@" >"$out" 2>&1 </dev/null || rc=$?
    cat "$out"
    rm -f "$out"
    exit "$rc"
    ;;
esac
