#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Wall time and peak memory of the history over JOURNALS journals of COUNT
# planned files each, all runs on one directory, each renaming files of its
# own (bench/history_bench.cpp writes them as runs do): the history as it is
# read now (headers, slices' first lines, closing records), each journal
# read whole as before, zavfiles-cli --history itself, and the check that
# the oldest run may be taken back, which reads every later plan slice by
# slice. Each step is timed by GNU time ("%e s %M KB").
#
#   bench/history_memory.sh [-j JOURNALS] [-n COUNT] [-d TARGET] [-b BUILD]
#
#   -j JOURNALS  journals kept (default 50, as many as the folder keeps)
#   -n COUNT     planned files per journal (default 1000000)
#   -d TARGET    folder the journals are written in (default /tmp)
#   -b BUILD     build folder, configured for Release and built here when
#                needed (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."

journals=50
count=1000000
target=/tmp
build="build-bench"
while getopts "j:n:d:b:h" opt; do
  case $opt in
    j) journals=$OPTARG ;;
    n) count=$OPTARG ;;
    d) target=$OPTARG ;;
    b) build=$OPTARG ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
[ -x /usr/bin/time ] || { echo "needs GNU time (package time)" >&2; exit 2; }

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAV_BUILD_UI=OFF \
    -DBUILD_TESTING=OFF -DZAV_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target zavfiles-cli history_bench >/dev/null
cli=$(realpath "$build/cli/zavfiles-cli")
bench=$(realpath "$build/bench/history_bench")

work=$(mktemp -d "$target/zav-history-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/directory" "$work/state"
"$bench" make "$work/state" "$work/directory" "$journals" "$count"
sync -f "$work/state"
echo "$journals journals of $count files: $(du -sh "$work/state" | cut -f1)"

step() {
  local name=$1
  shift
  # Once to have the journals in the page cache, as a second look finds them.
  "$@" >/dev/null 2>&1 || true
  /usr/bin/time -o "$work/time" -f "%e s %M KB" "$@" >"$work/out" 2>&1 || true
  printf '%-44s %s   %s\n' "$name" "$(cat "$work/time")" "$(tail -1 "$work/out")"
}
step "history (LoadJournals)" "$bench" history "$work/state"
step "every journal read whole (as before)" "$bench" whole "$work/state"
step "zavfiles-cli --history" env XDG_STATE_HOME="$work/state" "$cli" --history
step "may run 1 go back? (every later plan read)" "$bench" check "$work/state" \
  "$work/directory" 1
