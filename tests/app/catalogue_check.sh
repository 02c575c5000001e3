#!/usr/bin/env bash
# The catalogue is complete: every TR / TR_NOOP text of the sources has a
# translation in po/en.po that is not fuzzy (the check names each one that
# has none), and no English text holds a CJK character.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
for tool in xgettext msgmerge msgattrib msgexec; do
  command -v "$tool" >/dev/null || { echo "catalogue check: no $tool (Debian gettext)"; exit 1; }
done
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$root/scripts/po_update.sh" --pot "$tmp/tarnwick.pot" || exit 1
msgmerge --quiet --no-fuzzy-matching -o "$tmp/merged.po" "$root/po/en.po" "$tmp/tarnwick.pot" || exit 1
ids() {  # the source texts of a catalogue, one a line, header left out
  msgexec -i "$1" sh -c '[ -n "$MSGEXEC_MSGID" ] && printf "%s\n" "$MSGEXEC_MSGID"; exit 0'
}
rc=0
{ msgattrib --no-obsolete --untranslated "$tmp/merged.po" -o "$tmp/untranslated.po" &&
  msgattrib --no-obsolete --only-fuzzy "$tmp/merged.po" -o "$tmp/fuzzy.po"; } || exit 1
{ ids "$tmp/untranslated.po"; ids "$tmp/fuzzy.po"; } > "$tmp/missing" 2>/dev/null
if [ -s "$tmp/missing" ]; then
  echo "texts of the sources with no English text in po/en.po (run scripts/po_update.sh, then translate them):"
  cat "$tmp/missing"
  rc=1
fi
# Han, CJK punctuation and full-width forms.
cjk='[\x{2E80}-\x{303F}\x{3400}-\x{9FFF}\x{F900}-\x{FAFF}\x{FE30}-\x{FE4F}\x{FF00}-\x{FFEF}]'
export cjk
LC_ALL=C.UTF-8 msgexec -i "$root/po/en.po" sh -c \
  'grep -qP "$cjk" && printf "%s\n" "$MSGEXEC_MSGID"; exit 0' > "$tmp/cjk" || rc=1
if [ -s "$tmp/cjk" ]; then
  echo "English texts in po/en.po holding CJK characters, for these source texts:"
  cat "$tmp/cjk"
  rc=1
fi
[ "$rc" = 0 ] && echo "catalogue complete: $(ids "$tmp/tarnwick.pot" | wc -l) texts"
exit "$rc"
