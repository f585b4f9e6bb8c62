#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the pictures of the three windows under docs/screenshots/ (main.png,
# preview.png, progress.png, and in English main-en.png, ...), drawn by the
# window tests on Qt's offscreen platform with the windows' font:
#   scripts/screenshots.sh [BUILD_DIR]     (default build-test)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-test}
cmake --build "$build" --target zav_ui_tests -j2
QT_QPA_PLATFORM=offscreen "$build/tests/ui/zav_ui_tests" \
  --gtest_filter='Screenshots.BothWindows:Screenshots.PreviewAlone'
mkdir -p "$root/docs/screenshots"
for window in main preview progress; do
  for language in "" -en; do
    cp "$build/zavfiles-$window$language.png" "$root/docs/screenshots/$window$language.png"
  done
done
ls -l "$root/docs/screenshots"
