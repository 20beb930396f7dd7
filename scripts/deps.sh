#!/usr/bin/env bash
# Installs what the build needs from Debian's packages, or, when not root,
# prints the exact line to run. Sourced by run.sh and test.sh.

kelto_run_packages=(cmake ninja-build g++ pkgconf qt6-base-dev libgl-dev libxcb1-dev fonts-liberation
  qt6-translations-l10n)
# The fonts of the Qt tests (cmake/fonts.conf.in): Latin, Hebrew and Arabic,
# Chinese, Japanese and Korean, Devanagari, Thai and emoji, each from one
# font, so that every fallback path is tried; libthai for Thai line breaks.
kelto_test_fonts=(fonts-liberation fonts-dejavu-core fonts-droid-fallback fonts-lohit-deva
  fonts-tlwg-garuda-ttf fonts-noto-color-emoji libthai0)
kelto_test_packages=("${kelto_run_packages[@]}" "${kelto_test_fonts[@]}" libx11-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format clang-tidy cppcheck
  g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 fonts-wine xvfb xauth xclip xdotool
  python3 python3-pefile desktop-file-utils appstream time
  dpkg-dev file lintian man-db groff-base locales appstream-compose
  sway wtype wl-clipboard qt6-wayland nsis)

kelto_missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || printf '%s\n' "$p"
  done
}

# kelto_require PACKAGE...: returns 0 when everything is there afterwards.
kelto_require() {
  local missing need_i386=0 p
  mapfile -t missing < <(kelto_missing "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  for p in "${missing[@]}"; do [[ $p == *:i386 ]] && need_i386=1; done
  local add_arch=""
  if [ $need_i386 -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    add_arch="dpkg --add-architecture i386 && "
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "Es fehlen Debian-Pakete. Bitte als root ausführen:" >&2
    echo "  sudo sh -c '${add_arch}apt-get update && apt-get install -y ${missing[*]}'" >&2
    return 1
  fi
  echo "Installiere: ${missing[*]}"
  [ -n "$add_arch" ] && dpkg --add-architecture i386
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q || return 1
  apt-get install -y -q --no-install-recommends "${missing[@]}" || return 1
}
