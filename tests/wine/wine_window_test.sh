#!/usr/bin/env bash
# The Windows window under Wine: tarnwick.exe, from the zip a Windows user
# gets, unpacked into a folder of its own, starts on an Xvfb and a Wine
# prefix of its own, draws the home page (its title bar and the connect
# button, checked by their colours in a screenshot of the screen, saved in
# build/screenshots/wine_home.png), and ends with exit code 0 once its
# window is closed (Alt+F4, which Wine turns into the window's close).
# Exit 77 (skipped) without the Qt for Windows kit, Wine, Xvfb or xdotool.
set -uo pipefail
TW_ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
. "$TW_ROOT/scripts/qt_windows_kit.sh"
skip() { echo "wine window: skipped: $*"; exit 77; }
[ "${TARNWICK_NO_WINDOWS:-}" = 1 ] && skip "TARNWICK_NO_WINDOWS=1"
tw_qt_kit_check "$(tw_qt_kit_dir)" 2>/dev/null || skip "no Qt for Windows kit ($(tw_qt_kit_hint 2>&1 | head -1))"
wine=""
for p in /usr/lib/wine/wine64 /usr/bin/wine64; do [ -x "$p" ] && { wine="$p"; break; }; done
[ -n "$wine" ] || skip "Wine is not installed (Debian wine64)"
for t in Xvfb xdotool convert unzip; do command -v $t >/dev/null || skip "$t is not installed"; done

"$TW_ROOT/scripts/windows_package.sh" > /dev/null || { echo "wine window: the Windows build failed"; exit 1; }
out="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-wine-window.XXXXXX")"
unzip -q "$TW_ROOT/build-mingw-gui/tarnwick-windows-x86_64.zip" -d "$out" ||
  { echo "wine window: the zip did not unpack"; exit 1; }
mv "$out/tarnwick-windows-x86_64" "$out/app"
xvfb_pid=""
export WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  timeout 20 "$(dirname "$wine")/wineserver" -k 2>/dev/null || timeout 20 wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$out"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3> "$out/display" > "$out/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
for _ in $(seq 50); do display="$(tr -dc 0-9 < "$out/display")"; [ -n "$display" ] && break; sleep 0.2; done
[ -n "$display" ] || { echo "wine window: Xvfb did not start"; exit 1; }
export DISPLAY=":$display"
unset QT_QPA_PLATFORM
timeout 120 "$wine" wineboot -i > /dev/null 2>&1

fail() { echo "wine window: FAILED: $*"; tr -d '\r' < "$out/run.log" | tail -20; exit 1; }
timeout 120 "$wine" "$out/app/bin/tarnwick.exe" > "$out/run.log" 2>&1 &
run_pid=$!
win=""
for _ in $(seq 300); do
  win="$(xdotool search --name '^Tarnwick' 2>/dev/null | head -1)"
  [ -n "$win" ] || ! kill -0 "$run_pid" 2>/dev/null && break
  sleep 0.2
done
[ -n "$win" ] || fail "no Tarnwick window within 60 s"
# Fraction of the screen in a colour (3% fuzz).
share() { convert "$out/screen.png" -fuzz 3% -fill black +opaque "$1" -fill white -opaque "$1" -format "%[fx:mean]" info:; }
ok=0
for _ in $(seq 40); do
  sleep 0.5
  import -display "$DISPLAY" -window root "$out/screen.png" 2>/dev/null || continue
  bar="$(share 'rgb(31,59,92)')"; button="$(share 'rgb(47,111,214)')"
  # The title bar is about 5% of the screen, the connect button about 0.5%.
  awk -v b="$bar" -v c="$button" 'BEGIN { exit !(b > 0.03 && c > 0.002) }' && { ok=1; break; }
done
mkdir -p "$TW_ROOT/build/screenshots"
[ -s "$out/screen.png" ] && cp "$out/screen.png" "$TW_ROOT/build/screenshots/wine_home.png"
[ "$ok" = 1 ] || fail "the home page was not drawn (title bar ${bar:-?}, connect button ${button:-?} of the screen)"
xdotool key --window "$win" alt+F4 2>/dev/null
rc=""
for _ in $(seq 150); do kill -0 "$run_pid" 2>/dev/null || { wait "$run_pid"; rc=$?; break; }; sleep 0.2; done
[ -n "$rc" ] || fail "the program did not end within 30 s of its window closing"
[ "$rc" = 0 ] || fail "the program ended with exit code $rc after its window closed"
echo "wine window: passed (home page drawn, screenshot build/screenshots/wine_home.png; closing ended the program)"
