#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds everything twice (plain with warnings as
# errors, then under AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# every test in both builds.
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
ctest --test-dir build-test --output-on-failure -j "$jobs"

echo "== build (AddressSanitizer + UndefinedBehaviorSanitizer)"
scripts/build.sh build-asan --preset asan
echo "== tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== fuzzing (clang, AddressSanitizer + UndefinedBehaviorSanitizer), 20 s per target"
# The full output goes to a log, shown only when a target fails.
mkdir -p build-fuzz
if ! scripts/fuzz.sh all 20 >build-fuzz/fuzz.log 2>&1; then
  cat build-fuzz/fuzz.log
  echo "fuzzing found a failure: see the input in build-fuzz/artifacts/" >&2
  exit 1
fi
grep -E '^== fuzzing|^stat::number_of_executed_units' build-fuzz/fuzz.log
