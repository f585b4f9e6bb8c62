#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installing ZAV Files must never change which program opens a folder. In a
# clean XDG environment holding a file manager's entry for folders, asks
# xdg-mime for the default folder handler before and after adding the data
# folder SHARE (where ZAV Files was installed): first searched before the
# file manager's folder, then with the file manager's entry beside ours.
# The file manager is named to sort after "zavfiles", so that a tie would go
# our way. Checks too that the file managers' own actions are there, for a
# folder and for a selection of files.
#   folder_handler_test.sh SHARE                   (an installed share folder)
#   folder_handler_test.sh --install CMAKE BUILD   (cmake --install BUILD first)
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ "$1" = --install ]; then
  "$2" --install "$3" --prefix "$scratch/prefix" >/dev/null
  share=$scratch/prefix/share
else
  share=$1
fi

mkdir -p "$scratch/system/applications" "$scratch/config" "$scratch/home"
cat >"$scratch/system/applications/zz-files.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Files
Exec=zz-files %U
MimeType=inode/directory;
ENTRY

handler() {
  env -i PATH="$PATH" HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_CONFIG_DIRS="$scratch/config" \
    XDG_DATA_HOME="$scratch/home" XDG_DATA_DIRS="$1" xdg-mime query default inode/directory
}

status=0
before=$(handler "$scratch/system")
[ "$before" = zz-files.desktop ] || {
  echo "the file manager is not the folder handler to begin with: '$before'" >&2
  exit 1
}
after=$(handler "$share:$scratch/system")
[ "$after" = "$before" ] || {
  echo "installed ahead of the file manager, ZAV Files took over folders: '$after'" >&2
  status=1
}

mkdir -p "$scratch/beside/applications"
cp "$share/applications/zavfiles.desktop" "$scratch/system/applications/zz-files.desktop" \
  "$scratch/beside/applications/"
after=$(handler "$scratch/beside")
[ "$after" = "$before" ] || {
  echo "installed beside the file manager, ZAV Files took over folders: '$after'" >&2
  status=1
}
[ -s "$share/applications/zavfiles.desktop" ] || { echo "no menu entry in $share" >&2; status=1; }
grep -q '^MimeType=inode/directory;' "$share/kio/servicemenus/zavfiles.desktop" ||
  { echo "no Dolphin service menu for folders" >&2; status=1; }
grep -q '^Extensions=dir;' "$share/nemo/actions/zavfiles.nemo_action" ||
  { echo "no Nemo action for folders" >&2; status=1; }
grep -q '^MimeType=.*all/allfiles;' "$share/kio/servicemenus/zavfiles.desktop" ||
  { echo "no Dolphin service menu for a selection of files" >&2; status=1; }
grep -q '^Extensions=nodirs;' "$share/nemo/actions/zavfiles-files.nemo_action" ||
  { echo "no Nemo action for a selection of files" >&2; status=1; }
grep -q '^Exec=zavfiles %F$' "$share/applications/zavfiles.desktop" ||
  { echo "the menu entry takes no list of files" >&2; status=1; }
exit $status
