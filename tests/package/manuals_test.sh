#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Each program's manual is there and mentions every option its --help lists.
#   manuals_test.sh MANUAL_DIR PROGRAM...
set -euo pipefail
dir=$1
shift
status=0
for program in "$@"; do
  name=$(basename "$program")
  page=$dir/$name.1.gz
  if [ ! -s "$page" ]; then
    echo "$name: no manual at $page" >&2
    status=1
    continue
  fi
  # The page's text with roff's escaped hyphens and font changes undone.
  text=$(gzip -dc "$page" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g')
  options=$("$program" --help | grep -oE -- '(^|[ ,])--?[A-Za-z][A-Za-z-]*' | sed 's/^[ ,]//' |
    sort -u)
  if [ -z "$options" ]; then
    echo "$name --help lists no option" >&2
    status=1
  fi
  for option in $options; do
    if ! grep -qE -- "(^|[^A-Za-z-])$option([^A-Za-z-]|\$)" <<<"$text"; then
      echo "$name.1 does not mention $option" >&2
      status=1
    fi
  done
done
exit $status
