#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Peak memory and wall time of zavfiles-cli over a directory of COUNT files,
# step by step, beside the bare sorted renameat2 loop (bench/rename_loop.cpp):
# the dry run, the journalled run, its undo, a run in which every rename fails
# (each new name over 255 bytes) and the same run succeeding. Beside the run's
# journal it gives the bytes of the old names and the file count, so that a
# journal of "the old and new names and 16 bytes a file" can be checked (the
# run turns "_" into " ": its new names take as many bytes as the old). Each step
# works on a fresh directory made by `rename_loop make` (the undo on the run's),
# its journals in a fresh XDG_STATE_HOME on the same file system; a step is
# timed by GNU time ("%e s %M KB").
#
#   bench/journal_memory.sh [-n COUNT] [-d TARGET] [-b BUILD]
#
#   -n COUNT   files per directory (default 1000000)
#   -d TARGET  folder in which the directories and journals are made; its file
#              system is the one measured (default /dev/shm; /tmp for ext4)
#   -b BUILD   build folder, configured for Release and built here when needed
#              (default build-bench); or a folder holding zavfiles-cli and
#              rename_loop side by side, such as a copy of an older build's
#              programs, used as it is
set -euo pipefail
cd "$(dirname "$0")/.."

count=1000000
target=/dev/shm
build="build-bench"
while getopts "n:d:b:h" opt; do
  case $opt in
    n) count=$OPTARG ;;
    d) target=$OPTARG ;;
    b) build=$OPTARG ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
[ -x /usr/bin/time ] || { echo "needs GNU time (package time)" >&2; exit 2; }
[ -d "$target" ] || { echo "no folder $target" >&2; exit 2; }

if [ -x "$build/zavfiles-cli" ] && [ -x "$build/rename_loop" ]; then
  cli_bin=$(realpath "$build/zavfiles-cli")
  loop_bin=$(realpath "$build/rename_loop")
else
  if [ ! -f "$build/CMakeCache.txt" ]; then
    scripts/setup.sh bench
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAV_BUILD_UI=OFF \
      -DBUILD_TESTING=OFF -DZAV_BUILD_BENCH=ON >/dev/null
  fi
  cmake --build "$build" --target zavfiles-cli rename_loop >/dev/null
  cli_bin=$(realpath "$build/cli/zavfiles-cli")
  loop_bin=$(realpath "$build/bench/rename_loop")
fi

work=$(mktemp -d "$target/zav-journal-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
long_text=$(printf 'x%.0s' $(seq 300))

# A fresh directory of COUNT files, on disk before it is timed.
make_directory() {
  "$loop_bin" make "$1" "$count"
  sync -f "$1"
}

# The number of names in directory $1 holding the text $2.
names_with() { find "$1" -mindepth 1 -maxdepth 1 -name "*$2*" | wc -l; }

# The size in bytes of the journals in state folder $1 ("-" when there are none).
journal_bytes() {
  local bytes
  bytes=$(find "$1" -name '*.journal' -type f -printf '%s\n' | awk '{n += $1} END {print n + 0}')
  [ "$bytes" -gt 0 ] && echo "$bytes" || echo -
}

# Runs "$@" under GNU time, its output thrown away, and keeps its wall time
# and peak memory for `row`; stops the script unless the exit status is $1
# (every rename failing is one of the steps, status 1). Its error output is
# kept, but for that step, which writes a line for every file.
measure() {
  local expected=$1 status=0 errors=$work/stderr
  shift
  [ "$expected" -eq 0 ] || errors=/dev/null
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$errors" || status=$?
  if [ "$status" -ne "$expected" ]; then
    [ "$errors" = /dev/null ] || cat "$errors" >&2
    echo "$*: exit status $status, $expected expected" >&2
    exit 1
  fi
  read -r last_wall last_rss < <(tail -n 1 "$work/time")
}
rows=()
row() { rows+=("$(printf '%-34s %10s %14s %14s' "$1" "$last_wall" "$last_rss" "$2")"); }
check() { [ "$1" -eq "$2" ] || { echo "$3: $1 names, $2 expected" >&2; exit 1; }; }

# The bare loop.
make_directory "$work/loop"
measure 0 "$loop_bin" run "$work/loop"
check "$(names_with "$work/loop" _)" 0 "bare loop: names left with _"
row "bare sorted loop" -
rm -rf "$work/loop"

# The dry run, then the run and its undo over the same directory.
dir=$work/run
state=$work/state-run
mkdir -m 0700 "$state"
make_directory "$dir"
old_bytes=$(find "$dir" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C awk '{n += length($0)} END {print n}')
XDG_STATE_HOME=$state measure 0 "$cli_bin" -q --dry-run --underscores-to-spaces "$dir"
check "$(names_with "$dir" _)" "$count" "dry run: names left with _"
row "dry run" "$(journal_bytes "$state")"
XDG_STATE_HOME=$state measure 0 "$cli_bin" -q --underscores-to-spaces "$dir"
check "$(names_with "$dir" _)" 0 "run: names left with _"
run_journal=$(journal_bytes "$state")
row "run" "$run_journal"
XDG_STATE_HOME=$state measure 0 "$cli_bin" -q --undo "$dir"
check "$(names_with "$dir" _)" "$count" "undo: names given back"
row "undo (journal after it)" "$(journal_bytes "$state")"
rm -rf "$dir" "$state"

# The same substitution failing for every file, and succeeding.
for kind in fails succeeds; do
  dir=$work/substitute-$kind
  state=$work/state-$kind
  mkdir -m 0700 "$state"
  make_directory "$dir"
  replacement=Artiste status=0
  [ $kind = fails ] && replacement=$long_text status=1
  XDG_STATE_HOME=$state measure $status "$cli_bin" -q --substitute --find-text=Artist \
    --replace-text="$replacement" "$dir"
  if [ $kind = fails ]; then
    check "$(names_with "$dir" Artist)" "$count" "every rename fails: names kept"
    row "every rename fails (300 x)" "$(journal_bytes "$state")"
  else
    check "$(names_with "$dir" Artiste)" "$count" "substitution: names renamed"
    row "the same succeeding (Artiste)" "$(journal_bytes "$state")"
  fi
  rm -rf "$dir" "$state"
done

fs=$(findmnt -n -o FSTYPE -T "$target" 2>/dev/null | head -n 1)
[ -n "$fs" ] || fs=$(stat -f -c %T "$target")
echo "$count files in $target ($fs), zavfiles-cli $cli_bin"
printf '%-34s %10s %14s %14s\n' step "wall (s)" "peak RSS (KB)" "journal (B)"
printf '%s\n' "${rows[@]}"
goal=$((2 * old_bytes + 16 * count))
printf 'old names %s B, files %s: old and new names + 16 B a file = %s B' "$old_bytes" "$count" \
  "$goal"
if [ "$run_journal" != - ]; then
  awk -v j="$run_journal" -v g="$goal" 'BEGIN {printf "; the run'"'"'s journal is %.2f times that", j / g}'
fi
echo
