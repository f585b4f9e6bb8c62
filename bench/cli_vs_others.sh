#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times zavfiles-cli turning "_" into spaces over a directory of COUNT files,
# beside a bare renameat2 loop (bench/rename_loop.cpp) and the renamers
# Debian ships: perl rename (file-rename), util-linux rename.ul and mmv.
# Every round makes a fresh directory for each tool and runs the tools
# interleaved, in an order that turns from round to round; the report gives
# the median wall time, its ratio to the bare loop, the median CPU time (user +
# system, of the renaming program alone: steadier than the wall time on a busy
# machine) and the peak memory.
#
#   bench/cli_vs_others.sh [-n COUNT] [-r ROUNDS] [-d TARGET] [-b BUILD] [-t TOOLS]
#
#   -n COUNT   files per directory (default 100000)
#   -r ROUNDS  rounds (default 5)
#   -d TARGET  folder in which the directories are made; its file system is the
#              one measured. "tmpfs" names a fresh tmpfs (mounted on a temporary
#              folder when run as root, else /dev/shm). May be given more than
#              once: the whole benchmark then runs for each in turn. Default:
#              ${TMPDIR:-/tmp} and then tmpfs.
#   -b BUILD   build folder, configured for Release and built here when needed
#              (default build-bench)
#   -t TOOLS   tools to run, space-separated (default "loop cli perl rename.ul mmv";
#              "cli-dry" is zavfiles-cli --dry-run over the same directory)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh bench  # the build tools and the other renamers (rename, mmv, time)

count=100000
rounds=5
targets=()
build=build-bench
tools="loop cli perl rename.ul mmv"
while getopts "n:r:d:b:t:h" opt; do
  case $opt in
    n) count=$OPTARG ;;
    r) rounds=$OPTARG ;;
    d) targets+=("$OPTARG") ;;
    b) build=$OPTARG ;;
    t) tools=$OPTARG ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done

# Several targets: the whole benchmark once for each, one after the other.
[ ${#targets[@]} -eq 0 ] && targets=("${TMPDIR:-/tmp}" tmpfs)
if [ ${#targets[@]} -gt 1 ]; then
  for target in "${targets[@]}"; do
    "$PWD/bench/$(basename "$0")" -n "$count" -r "$rounds" -b "$build" -t "$tools" -d "$target"
    echo
  done
  exit 0
fi
target=${targets[0]}
unmount=""
if [ "$target" = tmpfs ]; then
  target=$(mktemp -d "${TMPDIR:-/tmp}/zav-tmpfs.XXXXXX")
  if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=4g,mode=0700 zav-bench "$target"; then
    unmount=$target
    trap 'umount "$unmount" && rmdir "$unmount"' EXIT
  else
    rmdir "$target"
    target=/dev/shm
    [ "$(stat -f -c %T "$target")" = tmpfs ] || { echo "no tmpfs to measure on" >&2; exit 2; }
  fi
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAV_BUILD_UI=OFF \
    -DBUILD_TESTING=OFF -DZAV_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target zavfiles-cli rename_loop >/dev/null
loop_bin=$PWD/$build/bench/rename_loop
cli_bin=$PWD/$build/cli/zavfiles-cli

# Drops the tools this machine lacks, saying so.
available=()
for tool in $tools; do
  case $tool in
    perl) need=file-rename ;;
    rename.ul) need=rename.ul ;;
    mmv) need=mmv ;;
    *) need="" ;;
  esac
  if [ -n "$need" ] && ! command -v "$need" >/dev/null; then
    echo "skipping $tool: $need is not installed" >&2
    continue
  fi
  available+=("$tool")
done
[ -x /usr/bin/time ] || { echo "needs GNU time (package time)" >&2; exit 2; }

work=$(mktemp -d "$target/zav-cli-bench.XXXXXX")
trap 'rm -rf "$work"; [ -z "$unmount" ] || { umount "$unmount" && rmdir "$unmount"; }' EXIT

# Runs one tool over directory $1, its output thrown away, GNU time writing
# the peak memory and CPU times of the renaming program itself to $work/rss.
run_tool() {
  local dir=$1 tool=$2
  local measure=(/usr/bin/time -f '%M %U %S' -o "$work/rss")
  case $tool in
    loop) "${measure[@]}" "$loop_bin" run "$dir" ;;
    cli) "${measure[@]}" "$cli_bin" --underscores-to-spaces "$dir" >/dev/null ;;
    # The dry run finds every rename would succeed: exit status 0, nothing renamed.
    cli-dry) "${measure[@]}" "$cli_bin" --dry-run --underscores-to-spaces "$dir" >/dev/null ;;
    perl)
      cd "$dir" && find . -mindepth 1 -maxdepth 1 -type f -print0 |
        "${measure[@]}" file-rename -0 's/_/ /g' ;;
    rename.ul)
      # Exit status 4 means some names held no "_": not a failure here.
      cd "$dir" && find . -mindepth 1 -maxdepth 1 -type f -print0 |
        "${measure[@]}" xargs -0 rename.ul --all --no-overwrite _ ' ' || [ $? -eq 4 ] ;;
    mmv) cd "$dir" && "${measure[@]}" mmv -r '*_*' '#1 #2' ;;
  esac
}

declare -A times cpu memory
echo "$count files per directory, $rounds rounds, in $target ($(stat -f -c %T "$target"))"
for ((round = 0; round < rounds; round++)); do
  n=${#available[@]}
  for ((k = 0; k < n; k++)); do
    tool=${available[(k + round) % n]}
    dir=$work/$tool-$round
    "$loop_bin" make "$dir" "$count"
    sync -f "$dir"
    start=$EPOCHREALTIME
    (run_tool "$dir" "$tool")
    end=$EPOCHREALTIME
    left=$(find "$dir" -mindepth 1 -maxdepth 1 -name '*_*' | wc -l)
    total=$(find "$dir" -mindepth 1 -maxdepth 1 | wc -l)
    expected_left=0
    [ "$tool" = cli-dry ] && expected_left=$count
    if [ "$left" -ne "$expected_left" ] || [ "$total" -ne "$count" ]; then
      echo "$tool did not rename as it should ($left of $total left)" >&2
      exit 1
    fi
    times[$tool]+="$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}') "
    read -r rss user system < <(tail -n 1 "$work/rss")
    memory[$tool]+="$rss "
    cpu[$tool]+="$(awk -v a="$user" -v b="$system" 'BEGIN {print a + b}') "
    rm -rf "$dir"
  done
done

median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
maximum() { tr ' ' '\n' | sed '/^$/d' | sort -n | tail -n 1; }

base=$(echo "${times[loop]:-}" | median)
printf '%-10s %12s %10s %10s %14s\n' tool "median (s)" "vs loop" "CPU (s)" "peak RSS (KB)"
for tool in "${available[@]}"; do
  t=$(echo "${times[$tool]}" | median)
  ratio=-
  [ -n "$base" ] && ratio=$(awk -v a="$t" -v b="$base" 'BEGIN {printf "%.2f", a / b}')
  printf '%-10s %12.3f %10s %10.2f %14s\n' "$tool" "$t" "$ratio" "$(echo "${cpu[$tool]}" | median)" \
    "$(echo "${memory[$tool]}" | maximum)"
done
