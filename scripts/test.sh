#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds everything twice (plain with warnings as
# errors, then under AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# every test in both builds, then fuzzes each target. The builds and the
# tests are the presets of CMakePresets.json, in their usual folders.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test

echo "== format check"
git ls-files -z '*.h' '*.cpp' | xargs -0 -r clang-format --dry-run --Werror

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== build (warnings as errors)"
scripts/build.sh build-test --preset test
echo "== tests"
ctest --preset test -j "$jobs"

echo "== build (AddressSanitizer + UndefinedBehaviorSanitizer)"
scripts/build.sh build-asan --preset asan
echo "== tests under sanitizers"
ctest --preset asan -j "$jobs"  # the preset sets ASAN_OPTIONS and UBSAN_OPTIONS

echo "== fuzzing (clang, AddressSanitizer + UndefinedBehaviorSanitizer), 20 s per target"
# The full output goes to a log, shown only when a target fails.
mkdir -p build-fuzz
if ! scripts/fuzz.sh all 20 >build-fuzz/fuzz.log 2>&1; then
  cat build-fuzz/fuzz.log
  echo "fuzzing found a failure: see the input in build-fuzz/artifacts/" >&2
  exit 1
fi
grep -E '^== fuzzing|^stat::number_of_executed_units' build-fuzz/fuzz.log
