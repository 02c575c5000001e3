#!/usr/bin/env bash
# Proves the Qt for Windows kit: builds tests/win32/qt_smoke with the kit's
# qt-cmake outside the tree, puts the Qt DLLs, platforms/qwindows.dll and the
# MinGW runtime beside it, and runs it under wine64 on its own Xvfb. The
# program shows a window with Chinese text, saves its own picture and fails
# if the Windows plugin did not load or Chinese draws as boxes.
#
#   scripts/qt_windows_smoke.sh [OUT_DIR]
#
# OUT_DIR gets build/, app/, the Wine prefix and the pictures: window.png
# (the program's own) and screen.png (the whole Xvfb screen, Wine's frame
# included). Without it, a new folder under /tmp, removed if all went well.
set -euo pipefail
TW_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$TW_ROOT/scripts/qt_windows_kit.sh"

kit="$(tw_qt_kit_required)" || exit 1
wine=""
for p in /usr/lib/wine/wine64 /usr/bin/wine64 /usr/bin/wine; do
  [ -x "$p" ] && { wine="$p"; break; }
done
[ -n "$wine" ] || { echo "qt smoke: Wine is not installed (Debian wine64)" >&2; exit 1; }
command -v Xvfb >/dev/null || {
  if [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq xvfb
  else
    echo "qt smoke: Xvfb is not installed (Debian xvfb)" >&2
    exit 1
  fi
}

own_out=0
if [ -n "${1:-}" ]; then
  out="$1"
else
  out="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-qt-smoke.XXXXXX")"
  own_out=1
fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"
start=$SECONDS

"$kit/bin/qt-cmake" -S "$TW_ROOT/tests/win32/qt_smoke" -B "$out/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release > "$out/configure.log" 2>&1 ||
  { cat "$out/configure.log" >&2; echo "qt smoke: configure failed" >&2; exit 1; }
cmake --build "$out/build" > "$out/build.log" 2>&1 ||
  { cat "$out/build.log" >&2; echo "qt smoke: build failed" >&2; exit 1; }

# What a Windows user's folder holds: the program, the Qt DLLs and the
# MinGW runtime beside it, the platform plugin in platforms/.
app="$out/app"
rm -rf "$app"
mkdir -p "$app"
cp "$out/build/qt_smoke.exe" "$app/"
tw_qt_kit_deploy "$kit" "$app"

# An Xvfb of our own on a display it picks; stopped by its pid.
xvfb_pid=""
export WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  WINEPREFIX="$out/wine" timeout 20 wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$out/display" > "$out/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
for _ in $(seq 50); do
  display="$(tr -dc 0-9 < "$out/display")"
  [ -n "$display" ] && break
  sleep 0.2
done
[ -n "$display" ] || { cat "$out/xvfb.log" >&2; echo "qt smoke: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
unset QT_QPA_PLATFORM

timeout 120 "$wine" wineboot -i > "$out/wineboot.log" 2>&1 || true
rc=0
# Wine's Z: is the Unix root.
timeout 120 "$wine" "$app/qt_smoke.exe" "Z:$out/window.png" > "$out/run.log" 2>&1 &
run_pid=$!
# The whole screen while the window is up (ImageMagick, if there): the
# program keeps it up a few seconds after saving its own picture.
for _ in $(seq 300); do
  [ -s "$out/window.png" ] || ! kill -0 "$run_pid" 2>/dev/null && break
  sleep 0.2
done
if command -v import >/dev/null && kill -0 "$run_pid" 2>/dev/null; then
  sleep 0.5
  import -display "$DISPLAY" -window root "$out/screen.png" 2>/dev/null || true
fi
wait "$run_pid" || rc=$?
tr -d '\r' < "$out/run.log"
if [ "$rc" != 0 ] || [ ! -s "$out/window.png" ]; then
  echo "qt smoke: FAILED (exit $rc); see $out" >&2
  exit 1
fi
if [ "$own_out" = 1 ]; then
  cleanup
  trap - EXIT
  rm -rf "$out"
  echo "qt smoke: passed in $((SECONDS - start)) s (give an OUT_DIR to keep the pictures)"
else
  echo "qt smoke: passed in $((SECONDS - start)) s; pictures in $out (window.png, screen.png)"
fi
