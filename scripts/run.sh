#!/usr/bin/env bash
# Builds the program and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
kelto_require "${kelto_run_packages[@]}"

cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELTO_TESTS=OFF >/dev/null
cmake --build build/run

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Keine grafische Anzeige gefunden; unter Xvfb (Debian-Paket xvfb) starten mit: xvfb-run -a build/run/app/kelto-textkonverter" >&2
  exit 1
fi
exec build/run/app/kelto-textkonverter
