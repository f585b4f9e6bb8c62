#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian package of a build folder, unpacks it into a scratch root
# and checks what installing it gives: the programs run, the desktop entry
# and the metainfo validate, the icons, the completions and the manuals are
# where the desktop, the shells and man look for them, the changelog's newest
# entry is this version, the catalogues are where the programs find them, and
# installing it leaves the program that opens folders as it was.
#   package_test.sh CPACK BUILD_DIR VERSION
set -euo pipefail
cpack=$1
build=$2
version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  exit 1
fi
deb=$(echo "$scratch"/out/*.deb)
status=0
fail() {
  echo "$*" >&2
  status=1
}

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version: $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libstdc++6 libqt6widgets6 fonts-liberation; do
  [[ $depends == *"$package"* ]] || fail "Depends lacks $package: $depends"
done

dpkg -x "$deb" "$scratch/root"
usr=$scratch/root/usr
[ "$("$usr/bin/zavfiles-cli" --version)" = "zavfiles-cli $version" ] || fail "installed zavfiles-cli --version"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/zavfiles" --version)" = "zavfiles $version" ] ||
  fail "installed zavfiles --version"
desktop-file-validate "$usr/share/applications/zavfiles.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$usr/share/metainfo/org.zavfiles.ZavFiles.metainfo.xml" || fail "metainfo"
for icon in scalable/apps/zavfiles.svg {16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/zavfiles.png; do
  [ -s "$usr/share/icons/hicolor/$icon" ] || fail "no icon $icon"
done
for completion in bash-completion/completions/zavfiles-cli zsh/vendor-completions/_zavfiles-cli \
  fish/vendor_completions.d/zavfiles-cli.fish; do
  [ -s "$usr/share/$completion" ] || fail "no completion $completion where the shell reads it"
done
changelog=$(zcat "$usr/share/doc/zavfiles/changelog.gz" | sed -n 1p)
[[ $changelog == "zavfiles ($version) "* ]] || fail "the changelog's newest entry is not this version: $changelog"
for page in zavfiles zavfiles-cli; do
  [ -s "$usr/share/man/man1/$page.1.gz" ] || fail "no manual $page.1.gz"
done
for catalogue in locale/it/LC_MESSAGES/zavfiles-cli.mo locale/it/LC_MESSAGES/zavfiles-reasons.mo \
  zavfiles/translations/zavfiles_en.qm zavfiles/translations/zavfiles_it.qm \
  zavfiles/translations/zavfiles-reasons_it.qm; do
  [ -s "$usr/share/$catalogue" ] || fail "no catalogue $catalogue"
done
# The installed program reads its own catalogue, not the build's.
help=$(env -i LANG=it_IT.UTF-8 "$usr/bin/zavfiles-cli" --help)
[[ $help == "Uso: zavfiles-cli"* ]] || fail "installed zavfiles-cli in Italian: ${help%%$'\n'*}"
grep -q '^Name\[it\]=Annulla l'"'"'ultima conversione' "$usr/share/applications/zavfiles.desktop" ||
  fail "the desktop entry has no Italian"
grep -q 'xml:lang="it"' "$usr/share/metainfo/org.zavfiles.ZavFiles.metainfo.xml" ||
  fail "the metainfo has no Italian"
bash "$(dirname "$0")/folder_handler_test.sh" "$usr/share" || fail "the package takes folders over"
exit $status
