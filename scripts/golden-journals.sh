#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the golden journals of tests/engine/journals again: real runs of the
# zavfiles-cli that wrote each journal version, over small real trees, each
# journal then given fixed identities and sealed again by
# golden_journal_tool, beside a .tree file of the tree it was written over,
# the tree the run left, the plan with its new names as that version made
# them, and the tree its own undo gave back.
#   scripts/golden-journals.sh
# Each old version is built from a git worktree of its commit (only
# zavfiles-cli) under $ZAV_GOLDEN_WORK (default /tmp/zavfiles-golden-work);
# ZAV_GOLDEN_CLI_1 ... ZAV_GOLDEN_CLI_4 name a zavfiles-cli already built
# instead. golden_journal_tool and libgolden_kill.so come from the test build
# (cmake --build --preset test --target golden_journal_tool golden_kill).
# The runs are made in /tmp/zavfiles-golden, the path their journals record.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=${ZAV_GOLDEN_WORK:-/tmp/zavfiles-golden-work}
out=$root/tests/engine/journals
tool=$root/build-test/tests/golden/golden_journal_tool
shim=$root/build-test/tests/golden/libgolden_kill.so
run=/tmp/zavfiles-golden
music=$run/Music
export LC_ALL=C

# The last commit whose zavfiles-cli writes each version.
declare -A commits=([1]=537dcc3 [2]=ee6afb8 [3]=6ceeb82 [4]=b335bbf)

for f in "$tool" "$shim"; do
  [ -e "$f" ] || { echo "missing $f: build the test preset's golden targets" >&2; exit 2; }
done

# The zavfiles-cli of version $1, built when not given.
cli_of() {
  local given=ZAV_GOLDEN_CLI_$1
  if [ -n "${!given:-}" ]; then
    echo "${!given}"
    return
  fi
  local tree=$work/v$1
  if [ ! -x "$tree/build/cli/zavfiles-cli" ]; then
    mkdir -p "$work"
    [ -d "$tree" ] || git worktree add --detach "$tree" "${commits[$1]}" >&2
    cmake -S "$tree" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DZAV_BUILD_BENCH=OFF >&2
    cmake --build "$tree/build" -j6 --target zavfiles-cli >&2
  fi
  echo "$tree/build/cli/zavfiles-cli"
}

# The trees the runs are made over.
steps_tree() {
  mkdir "$music/live"
  touch "$music"/{01_intro.mp3,02_song_two.mp3,"03 taken.mp3",03_Taken.mp3,05_Dup.mp3,05_dup.mp3}
  touch "$music"/{ABC.MP3,"Live - Encore.mp3","xLive - Demo.mp3"}
}
made_tree() {
  touch "$music"/{"013 - Intro.mp3",Intro.mp3,foo_b.mp3,"010 - Foo B.mp3",Cover.JPG}
  touch "$music"/{"the_end (bonus_mix).mp3","track_2 (live_in_3d).mp3","track_10  part_ii.mp3"}
  touch "$music/track_9_act_iii.mp3" "$music/$(printf 'x%.0s' {1..247}).mp3"
}
swapped_tree() {
  mkdir "$music/Ottavio"
  touch "$music"/{ABC.MP3,abc.mp3,"Harbour, Nina-Rota feat. Sea.mp3","Lighthouse, Ottavio.mp3"}
  touch "$music"/{Morning-Evening.mp3,Ottavio@Dusk.mp3,keep.txt}
}
inserted_tree() {
  touch "$music"/{take1.wav,take2.WAV,demo}
}
tags_tree() {
  mkdir "$music/Nina Rota" "$music/Ottavio"
  "$tool" tags "$music"
}
many_tree() {
  for i in $(seq 1 160); do touch "$music/song $i.mp3"; done
}

# fixture NAME VERSION TREE STOP OPTION...: a run of that version's
# zavfiles-cli with OPTION... over TREE, stopped as STOP says (none,
# int-at-N or kill-at-N: that signal before the Nth rename;
# cut-slice-N-after-M: a crash in the write of the Nth slice after the
# first, once M files are renamed), then undone by it.
fixture() {
  local name=$1 version=$2 tree=$3 stop=$4
  shift 4
  local cli
  cli=$(cli_of "$version")
  rm -rf "$run"
  mkdir -p "$music" "$run/state"
  "$tree"
  "$tool" snapshot "$music" >"$run/before"
  XDG_STATE_HOME=$run/dry "$cli" --dry-run "$@" "$music" >"$run/dry-run" 2>&1 || true
  local stopped=() said=
  case $stop in
    none) ;;
    int-at-*)
      stopped=(ZAV_GOLDEN_RENAME="${stop#int-at-}" ZAV_GOLDEN_SIGNAL=INT)
      said="Stopped by SIGINT just before its rename number ${stop#int-at-}." ;;
    kill-at-*)
      stopped=(ZAV_GOLDEN_RENAME="${stop#kill-at-}" ZAV_GOLDEN_SIGNAL=KILL)
      said="Killed (SIGKILL) just before its rename number ${stop#kill-at-}." ;;
    cut-slice-*-after-*)
      local at=${stop#cut-slice-}
      stopped=(ZAV_GOLDEN_SLICE="${at%-after-*}" ZAV_GOLDEN_RENAMED="${at#*-after-}"
        ZAV_GOLDEN_WHOLE="$run/whole-slice")
      said="Killed after ${at#*-after-} renames, while writing slice number $((${at%-after-*} + 1)): its first line and half the rest reached the journal." ;;
  esac
  env XDG_STATE_HOME="$run/state" ${stopped[@]+"${stopped[@]}"} LD_PRELOAD="$shim" \
    "$cli" "$@" "$music" >"$run/run" 2>&1 || true
  "$tool" snapshot "$music" >"$run/after-run"
  local journals=("$run"/state/zavfiles/run-*.journal)
  [ ${#journals[@]} = 1 ] || { echo "$name: not one journal" >&2; exit 1; }
  cp "${journals[0]}" "$run/journal"
  XDG_STATE_HOME=$run/state "$cli" --undo "$music" >"$run/undo" 2>&1 || true
  "$tool" snapshot "$music" >"$run/after-undo"
  local whole=()
  [ -e "$run/whole-slice" ] && whole=(--whole-slice "$run/whole-slice")
  local options
  options=$(printf ' %q' "$@")
  "$tool" fixture --name "$name" --journal "$run/journal" ${whole[@]+"${whole[@]}"} \
    --before "$run/before" --after-run "$run/after-run" --after-undo "$run/after-undo" \
    --dry-run "$run/dry-run" --undo-output "$run/undo" --out-dir "$out" \
    --comment "$name.journal: written by zavfiles-cli of commit ${commits[$version]} (journal version $version)," \
    --comment "zavfiles-cli$options $music${said:+. $said}" \
    --comment "Then undone by the same program. Made by scripts/golden-journals.sh, which gives every" \
    --comment "identity fixed values (device 7, the directory 100, the files from 1001) and seals the" \
    --comment "records again."
  echo "$name: $(tail -n 1 "$run/run" | tr -d '\n'); undo: $(tail -n 1 "$run/undo")"
}

# Every version over the same tree: taken names (one by the run itself), a
# change of case, a move into a subdirectory and one into a subdirectory
# that is not there.
steps=(--underscores-to-spaces --substitute "--find-text=Live - " --replace-text=live/ --lower-case)
fixture version-1 1 steps_tree none "${steps[@]}"
fixture version-2 2 steps_tree none "${steps[@]}"
fixture version-3-moves 3 steps_tree none "${steps[@]}"
fixture version-4-moves 4 steps_tree none "${steps[@]}"

# Version 4, names made again from the options: every text step that can
# stand with the others, the running number's start, step and width, the
# natural order and the filters; a name freed and taken again in the run, a
# taken name, and a name too long refused before the plan.
fixture version-4-made 4 made_tree none --underscores-to-spaces --nd-to-upper --roman-to-upper \
  --word-initials --upper-in-parentheses --collapse-spaces --insert \
  --separator-kind=space-hyphen-space --number-start=7 --number-step=3 --number-width=3 \
  --natural-order "--exclude=*.jpg" "--exclude=* - foo*" --filter-ignore-case
# The other steps: hyphens, a text replaced (into a subdirectory), a swap
# around another separator, lower case then the first letter upper; only
# some files taken.
fixture version-4-swapped 4 swapped_tree none --hyphens-to-spaces --substitute --find-text=@ \
  --replace-text=/ --swap "--swap-separator=, " --lower-case --first-upper "--include=*.mp3" "--include=*.MP3"
# A text inserted at the end, after the extension, with a separator of its own.
fixture version-4-inserted 4 inserted_tree none --insert --insert-kind=text --insert-text=live \
  --insert-position=end --separator-kind=custom --custom-separator=_ --include-extension
# Names kept: made from the files' tags, into a folder of each artist.
fixture version-4-kept 4 tags_tree none "--from-tags=%artist%/%track:2% %title%" \
  --underscores-to-spaces
# Several slices (128 files, then the rest), the run stopped three ways.
many=(--rename-all --base-name=Track --number-start=1 --number-width=auto --insert-position=end
  --natural-order)
fixture version-4-interrupted 4 many_tree int-at-140 "${many[@]}"
fixture version-4-killed 4 many_tree kill-at-140 "${many[@]}"
fixture version-4-cut 4 many_tree cut-slice-1-after-128 "${many[@]}"
rm -rf "$run"
