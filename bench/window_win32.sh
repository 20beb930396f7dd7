#!/usr/bin/env bash
# The Windows window's benchmark under Wine, with Wine on one processor:
#   bench/window_win32.sh [BUILD_DIR] [kelto_window_bench.exe's arguments...]
# BUILD_DIR defaults to build/win32. Wine answers many calls (window state,
# the registry, messages, parts of drawing) through its server, one round trip
# each. Between two processors that have gone idle a round trip costs several
# times what it costs on one (each side waits for the other to be woken),
# which Windows, where these are system calls, does not pay; it would
# decide the figures of the scroll bar and of every key. So the program, the
# server and the X server run on one processor, the same for both sides, and
# the benchmark's prefix gets a server of its own started under that setting.
# KELTO_BENCH_CPU picks the processor (default: the last one).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=build/win32
if [ $# -gt 0 ] && [ -d "$1" ]; then
  build=$1
  shift
fi
cpu=${KELTO_BENCH_CPU:-$(($(nproc) - 1))}
state=$build/wine-bench
if [ -d "$state/prefix" ]; then
  # A server still running from an earlier run would keep its own setting.
  WINEPREFIX=$(cd "$state/prefix" && pwd) wineserver -k 2>/dev/null || true
fi
exec taskset -c "$cpu" "$here/cmake/wine-run.sh" "$state" "$build/bench/kelto_window_bench.exe" "$@"
