#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
scripts/build.sh build --preset release
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "zavfiles is built (build/app/zavfiles), but this session has no display" >&2
  echo "(neither DISPLAY nor WAYLAND_DISPLAY is set): start it from a desktop session." >&2
  exit 1
fi
exec build/app/zavfiles "$@"
