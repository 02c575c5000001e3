#!/usr/bin/env bash
# The window's catalogue is complete: i18n/tarnwick_en.ts, refreshed by
# lupdate from the layouts and the window's sources as `cmake --build build
# --target lupdate` does, has a finished English text for every message
# (the check names each one that has none), and no English text holds a CJK
# character. A text added to the sources without its English fails here.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
lupdate="${TW_LUPDATE:-$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)}"
[ -x "$lupdate" ] || { echo "ts check: no lupdate (Debian qt6-l10n-tools)"; exit 1; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cp "$root/i18n/tarnwick_en.ts" "$tmp/tarnwick_en.ts"
cd "$root" || exit 1
shopt -s nullglob
sources=(res/ui/*.ui src/*/*_gui.cpp src/*/*_pages.cpp src/*/*_page.cpp src/*/*_dialog.cpp src/*/*_window.cpp src/*/*_gui.h)
"$lupdate" -silent -locations none -no-obsolete "${sources[@]}" -ts "$tmp/tarnwick_en.ts" || exit 1
/usr/bin/python3 - "$tmp/tarnwick_en.ts" <<'PY'
import re, sys
import xml.etree.ElementTree as ET
cjk = re.compile('[\u2E80-\u303F\u3400-\u9FFF\uF900-\uFAFF\uFE30-\uFE4F\uFF00-\uFFEF]')
missing, holding, count = [], [], 0
for ctx in ET.parse(sys.argv[1]).getroot().iter('context'):
    name = ctx.findtext('name')
    for m in ctx.iter('message'):
        count += 1
        src = m.findtext('source') or ''
        tr = m.find('translation')
        if tr is None or tr.get('type') in ('unfinished', 'vanished', 'obsolete') or not (tr.text or '').strip():
            missing.append(f'{name}: {src}')
        elif cjk.search(tr.text):
            holding.append(f'{name}: {src} -> {tr.text}')
if missing:
    print('texts of the window with no English text in i18n/tarnwick_en.ts (run the lupdate target, then translate them):')
    print('\n'.join(missing))
if holding:
    print('English texts in i18n/tarnwick_en.ts holding CJK characters:')
    print('\n'.join(holding))
if missing or holding:
    sys.exit(1)
print(f'window catalogue complete: {count} texts')
PY
