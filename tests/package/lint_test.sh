#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian package of a build folder and holds it to what a
# distribution asks of one: lintian, pedantic tags included, finds nothing
# above information, and hardening-check finds both programs built hardened.
#   lint_test.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1
build=$2

for tool in lintian hardening-check; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup.sh test installs it)" >&2
    exit 77
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  exit 1
fi
deb=$(echo "$scratch"/out/*.deb)
status=0

# Lintian says it is run as root, which these tests may be; that is no tag.
if ! lintian --pedantic --fail-on error,warning,pedantic --display-info --show-overrides "$deb"; then
  echo "lintian finds fault with the package" >&2
  status=1
fi

dpkg -x "$deb" "$scratch/root"
# Control-flow protection is compiled in, but the linker marks a program for
# it only when every object is marked, and Debian 12's C start files
# (Scrt1.o, crti.o) are not: no program on Debian 12 has the mark.
if ! hardening-check --nocfprotection "$scratch/root/usr/bin/zavfiles" "$scratch/root/usr/bin/zavfiles-cli"; then
  echo "hardening-check finds a program built without hardening" >&2
  status=1
fi
exit $status
