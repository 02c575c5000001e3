#!/usr/bin/env bash
# Brings the catalogue up to date with the sources: po/tarnwick.pot from every
# TR and TR_NOOP text under src/, then po/en.po merged with it (new texts come
# in with an empty msgstr, changed ones marked fuzzy). Translate those in
# po/en.po; the build compiles it (msgfmt) into res/locale/.
#   scripts/po_update.sh           update po/tarnwick.pot and po/en.po
#   scripts/po_update.sh --pot F   only write the template to F (the catalogue test)
set -euo pipefail
TW_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$TW_ROOT"
pot=po/tarnwick.pot
[ "${1:-}" = "--pot" ] && pot="$2"
# -k: none of xgettext's own keywords (gettext, _, ...), only ours. Locations
# without line numbers, so that moving code leaves the template alone.
fresh="$(mktemp)"
trap 'rm -f "$fresh"' EXIT
find src -name '*.cpp' -o -name '*.h' | LC_ALL=C sort |
  xgettext -k --keyword=TR --keyword=TR_NOOP --from-code=UTF-8 --language=C++ \
    --add-comments=TRANSLATORS: --add-location=file --package-name=tarnwick -f - -o "$fresh"
# A template that differs only in its date is left as it is.
if ! diff -q -I '^"POT-Creation-Date:' "$fresh" "$pot" >/dev/null 2>&1; then cp "$fresh" "$pot"; fi
[ "${1:-}" = "--pot" ] && exit 0
msgmerge --quiet --update --backup=none --add-location=file po/en.po "$pot"
echo "po/tarnwick.pot and po/en.po updated; translate the empty and fuzzy msgstrs of po/en.po"
