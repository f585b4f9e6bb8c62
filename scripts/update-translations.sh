#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Brings the catalogues' sources up to date with the texts of the code:
#   scripts/update-translations.sh [BUILD_DIR]   (default build-test)
# Qt's lupdate for the windows (i18n/ts/), gettext's xgettext and msgmerge
# for the command line and the reasons (i18n/po/). New texts come in
# untranslated: translate them, and the catalogues' test passes again.
# With --check, the sources are left alone and the script fails when the
# catalogues miss a text or hold one nobody shows (what the test runs).
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi
build=${1:-build-test}
lupdate=${LUPDATE:-/usr/lib/qt6/bin/lupdate}

captions=$build/i18n/captions_for_lupdate.cpp
[ -f "$captions" ] || cmake --build "$build" --target option-captions >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# The windows: English for everything they show; Italian for the few texts
# of the standard dialogs, written in English.
ts_sources() {
  case $1 in
    en) echo ui app "$captions" ;;
    it) echo ui/dialogs.cpp ;;
  esac
}
for language in en it; do
  ts=i18n/ts/zavfiles_$language.ts
  target=$ts
  if ((check)); then target=$work/zavfiles_$language.ts; cp "$ts" "$target"; fi
  # shellcheck disable=SC2046
  "$lupdate" -silent -locations none -no-obsolete -extensions cpp,h \
    $(ts_sources $language) -target-language "$language" -ts "$target" >&2
  if ((check)); then
    if ! cmp -s "$ts" "$target"; then
      echo "$ts is not up to date with the code (scripts/update-translations.sh):" >&2
      diff "$ts" "$target" >&2 || true
      status=1
    fi
    if grep -q 'type="unfinished"\|type="vanished"\|type="obsolete"' "$target"; then
      echo "$ts has texts without a translation:" >&2
      grep -B2 'type="unfinished"\|type="vanished"\|type="obsolete"' "$target" >&2 || true
      status=1
    fi
  fi
done

# The command line and the reasons: gettext.
xgettext_common=(--language=C++ --from-code=UTF-8 --no-location --no-wrap --keyword=)
xgettext "${xgettext_common[@]}" --keyword=_ --keyword=N_ -o "$work/zavfiles-cli.pot" \
  cli/*.cpp cli/*.h app/start.cpp "$build/i18n/help_for_xgettext.cpp"
# The reasons: each error category's table in the engine, and the windows'
# words for the system's errors.
mapfile -t engine_sources < <(find engine -name '*.cpp' -o -name '*.h' | LC_ALL=C sort)
xgettext "${xgettext_common[@]}" --keyword=N_ -o "$work/zavfiles-reasons.pot" \
  "${engine_sources[@]}" i18n/reasons.cpp
# The menu entry and the metainfo.
xgettext --language=Desktop --no-location -o "$work/desktop-entry.pot" \
  app/zavfiles.desktop.in
xgettext --its=/usr/share/gettext/its/metainfo.its --no-location --no-wrap \
  -o "$work/metainfo.pot" app/org.zavfiles.ZavFiles.metainfo.xml.in
msgcat --no-wrap -o "$work/desktop.pot" "$work/desktop-entry.pot" "$work/metainfo.pot"
for domain in zavfiles-cli zavfiles-reasons desktop; do
  po=i18n/po/$domain.it.po
  if [ "$domain" = desktop ]; then po=i18n/po/desktop/it.po; fi
  if ((check)); then
    # Every text of the code translated, nothing fuzzy or left over.
    if ! msgcmp "$po" "$work/$domain.pot" >&2; then status=1; fi
    if ! msgfmt --check -o /dev/null "$po" >&2; then status=1; fi
    if grep -q '^#~\|^#, fuzzy' "$po"; then
      echo "$po holds fuzzy or obsolete entries" >&2
      status=1
    fi
    if [ -n "$(msgattrib --untranslated --no-obsolete "$po")" ]; then
      echo "$po has texts without a translation:" >&2
      msgattrib --untranslated --no-obsolete "$po" >&2
      status=1
    fi
  else
    msgmerge --quiet --update --backup=none --no-wrap --no-location "$po" "$work/$domain.pot"
    # The catalogues carry no date of the template they were merged from.
    sed -i '/^"POT-Creation-Date: /d; /^"Report-Msgid-Bugs-To: /d' "$po"
  fi
done
exit $status
