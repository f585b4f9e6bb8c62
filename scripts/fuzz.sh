#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang (AddressSanitizer +
# UndefinedBehaviorSanitizer) and fuzzes each for a given time.
#   scripts/fuzz.sh [TARGET|all] [SECONDS]    (default: all, 60 seconds each)
# New inputs go to build-fuzz/corpus/TARGET (the committed seeds under
# tests/fuzz/corpus/TARGET are only read); a failing input is written to
# build-fuzz/artifacts/ and the script exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(text_ops_fuzz transform_name_fuzz convert_run_fuzz journal_undo_fuzz preset_fuzz tag_reader_fuzz)
which=${1:-all}
seconds=${2:-60}
build=${ZAV_FUZZ_BUILD_DIR:-build-fuzz}

if [ "$which" != all ]; then
  if [[ " ${targets[*]} " != *" $which "* ]]; then
    echo "unknown target '$which'; one of: ${targets[*]} all" >&2
    exit 2
  fi
  targets=("$which")
fi

launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" "${launcher[@]}" --preset fuzz >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}"

mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  echo "== fuzzing $target for $seconds s"
  mkdir -p "$build/corpus/$target"
  "$build/tests/fuzz/$target" -max_total_time="$seconds" -max_len=1024 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$build/corpus/$target" "tests/fuzz/corpus/$target"
done
