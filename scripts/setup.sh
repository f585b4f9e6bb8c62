#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs, from Debian's packages, what a purpose needs and the machine does
# not have yet:
#   scripts/setup.sh run     build and start the windows (scripts/run.sh)
#   scripts/setup.sh test    build and run every test (scripts/test.sh)
#   scripts/setup.sh bench   build and run the benchmarks
# Several purposes may be named; without one, all of them.
set -euo pipefail

# Building the programs, their manuals and their icons: every purpose.
build=(
  cmake g++ make ninja-build pkg-config
  qt6-base-dev libgl-dev
  libxcb1-dev  # the fixed windows' frame hints on X11
  libtag1-dev libexiv2-dev  # names from music tags and photos' EXIF data
  zlib1g-dev  # the CRC-32 that seals the journals' records; compressed ID3v2 frames measured
  libpcre2-dev  # the regular expressions of "Sostituisci"
  libicu-dev  # Unicode case, transliteration to ASCII and normal forms of names
  help2man librsvg2-bin
  gettext  # msgfmt: the command line's and the reasons' catalogues, the desktop entry's
  appstream  # its rules for the metainfo, which msgfmt --xml reads
  qt6-l10n-tools qt6-tools-dev  # lrelease, lconvert and Qt6LinguistTools: the windows' catalogues
)
run=(
  fonts-liberation  # the windows' font
  qt6-translations-l10n  # Qt's own catalogues: the standard buttons in Italian
  qt6-qpa-plugins   # the windows' platforms: xcb, wayland, offscreen
  qt6-wayland  # the wayland one
)
test=(
  fonts-liberation
  googletest libgtest-dev libgmock-dev
  libbenchmark-dev  # the test build compiles the benchmarks too
  clang libclang-rt-14-dev clang-format
  # the mounts tests/mounts makes: FUSE ones, and loop images
  bindfs fuse3 libfuse3-dev fusefat dosfstools e2fsprogs xfsprogs btrfs-progs mount kmod
  exfat-fuse exfatprogs  # an exFAT image on a loop device, where --portable is proven
  qt6-qpa-plugins xvfb  # the progress window's tests run again on xcb under Xvfb
  openbox  # and once more under a window manager
  desktop-file-utils appstream dpkg-dev  # the package, its desktop entry and metainfo
  lintian devscripts  # lintian and hardening-check: the package as a distribution takes it
  xdg-utils  # xdg-mime: installing must not change which program opens folders
  qt6-translations-l10n  # the standard buttons in Italian, checked by the window tests
  bash-completion zsh fish  # the tests load zavfiles-cli's completions in each shell
  zlib1g-dev  # the CRC-32 with which tests/golden seals the golden journals again
  xvfb xauth  # the windows' tests on a real X server
  weston qt6-wayland  # and on Wayland, under weston on that X server
  xdotool  # keys typed through the window system, as a keyboard user types them
  dbus-daemon at-spi2-core  # a session bus and AT-SPI's accessibility bus: the windows read as a screen reader reads them
)
bench=(
  fonts-liberation
  googletest libgtest-dev libgmock-dev  # a default build has the tests
  libbenchmark-dev
  zlib1g-dev  # tests/golden, part of a default build
  time rename mmv  # bench/cli_vs_others.sh compares zavfiles-cli with these
  bindfs fuse3 libfuse3-dev fusefat dosfstools  # bench/mount_bench.cpp
  qt6-qpa-plugins xvfb xauth  # bench/window_bench on xcb under xvfb-run
  ffmpeg libimage-exiftool-perl python3-mutagen  # bench/tags_vs_readers.py: the established readers
)

purposes=("$@")
if ((${#purposes[@]} == 0)); then purposes=(run test bench); fi
packages=("${build[@]}")
for purpose in "${purposes[@]}"; do
  case $purpose in
    run) packages+=("${run[@]}") ;;
    test) packages+=("${test[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    *)
      echo "usage: scripts/setup.sh [run|test|bench]..." >&2
      exit 2
      ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
