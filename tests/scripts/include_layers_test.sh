#!/usr/bin/env bash
# scripts/include_layers.sh on copies of src/ with one fault planted in each:
# the clean copy passes, and every planted fault fails the check, named.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
check="$root/scripts/include_layers.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
rc=0

fresh() {  # a copy of the tree's src/ in $tmp/t
  rm -rf "$tmp/t" && mkdir -p "$tmp/t" && cp -r "$root/src" "$tmp/t/src"
}
expect() {  # expect NAME CODE TEXT: the check's exit code and a text of its output
  local name="$1" code="$2" text="$3" got
  "$check" --root "$tmp/t" --dot "$tmp/t/layers.dot" > "$tmp/out" 2>&1
  got=$?
  if [ "$got" != "$code" ] || ! grep -qF -- "$text" "$tmp/out"; then
    echo "FAIL $name: exit $got (wanted $code), output wanted to hold: $text"
    cat "$tmp/out"
    rc=1
  else
    echo "ok   $name"
  fi
}

fresh
expect "the tree as it is" 0 "no arrow runs up, no circle"
grep -q '"app" -> "toolkit"' "$tmp/t/layers.dot" || { echo "FAIL the drawing has no app -> toolkit arrow"; rc=1; }

fresh
printf '#include "app/cmdline.h"\n' >> "$tmp/t/src/toolkit/tk_core.h"
expect "an include up the layers" 1 "toolkit -> app runs up the layers"
expect "names the file and line" 1 "toolkit/tk_core.h:$(wc -l < "$tmp/t/src/toolkit/tk_core.h"): app/cmdline.h"
expect "and the circle it closes" 1 "circle between folders:"
grep -q '"toolkit" -> "app" \[label="1", color=red\]' "$tmp/t/layers.dot" || { echo "FAIL the drawing does not mark the arrow"; rc=1; }

fresh
printf '#include "family_qrn151e/qrn151e_regs.h"\n' >> "$tmp/t/src/family_qrn120e/qrn120e_regs.cpp"
expect "an include between folders of one layer" 1 "family_qrn120e -> family_qrn151e runs between folders of one layer"

fresh
printf '#include "app/cmdline.h"\n' >> "$tmp/t/src/cli/cli.cpp"
expect "the tool and the window beside each other" 1 "cli -> app runs between folders of one layer"

fresh
printf '#pragma once\n#include "device/planted_b.h"\n' > "$tmp/t/src/device/planted_a.h"
printf '#pragma once\n' > "$tmp/t/src/device/planted_b.h"
printf '#include "device/planted_b.h"\n#include "device/planted_a.h"\n' > "$tmp/t/src/device/planted_b_gui.cpp"
expect "a circle between files of one folder" 1 "circle between files: device/planted_a, device/planted_b"

fresh
mkdir -p "$tmp/t/src/newfolder" && printf '#pragma once\n' > "$tmp/t/src/newfolder/x.h"
expect "a folder with no layer" 1 "newfolder/x.h: folder 'newfolder' has no layer"

exit "$rc"
