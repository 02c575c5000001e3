#!/usr/bin/env bash
# Cross-builds the window and the command-line tool for Windows with the Qt
# for Windows kit (scripts/qt_windows_kit.sh) in build-mingw-gui/, lays out
# the folder a Windows user unpacks, and zips it:
#   build-mingw-gui/tarnwick-windows-x86_64/bin/   tarnwick.exe, tarnwick-cli.exe,
#                                                  Qt and MinGW DLLs, platforms/, styles/
#   build-mingw-gui/tarnwick-windows-x86_64/res/   style sheets, images
#   build-mingw-gui/tarnwick-windows-x86_64/tools/bps_data_list/
#   build-mingw-gui/tarnwick-windows-x86_64.zip
# The program finds res/ and the candidate lists relative to bin/.
#
#   scripts/windows_package.sh [--no-zip]
set -euo pipefail
TW_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$TW_ROOT/scripts/qt_windows_kit.sh"

kit="$(tw_qt_kit_required)" || exit 1
lists="$TW_ROOT/tools/bps_data_list"
if [ ! -s "$lists/qrn260f_bps_canfd1_z_2_500.txt" ]; then
  # The lists come from the Linux build's generator.
  cmake --build "$TW_ROOT/build" --target bps_data_list > /dev/null ||
    { echo "windows package: build the Linux tree first (./test.sh) for tools/bps_data_list" >&2; exit 1; }
fi

bd="$TW_ROOT/build-mingw-gui"
mkdir -p "$bd"
"$kit/bin/qt-cmake" -S "$TW_ROOT" -B "$bd" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNWICK_GUI=ON -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=OFF > "$bd/package-configure.log" 2>&1 ||
  { cat "$bd/package-configure.log" >&2; echo "windows package: configure failed" >&2; exit 1; }
cmake --build "$bd" -j"${TW_JOBS:-4}" --target tarnwick tarnwick-cli

name=tarnwick-windows-x86_64
app="$bd/$name"
rm -rf "$app" "$bd/$name.zip"
mkdir -p "$app/bin" "$app/tools"
cp "$bd/bin/tarnwick.exe" "$bd/bin/tarnwick-cli.exe" "$app/bin/"
tw_qt_kit_deploy "$kit" "$app/bin"
# Qt's own Chinese texts (the file dialog), in translations\ beside the .exe where the window looks.
mkdir -p "$app/bin/translations" && cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$app/bin/translations/"
# The layouts are compiled in: res/ui stays out.
mkdir -p "$app/res"
cp -r "$TW_ROOT/res/styles" "$TW_ROOT/res/images" "$app/res/"
# The English texts (the build compiles them into res/locale).
cp -r "$TW_ROOT/res/locale" "$app/res/"
cp -r "$lists" "$app/tools/"
# Debug info stays in the build folder.
x86_64-w64-mingw32-strip "$app/bin/tarnwick.exe" "$app/bin/tarnwick-cli.exe"
cat > "$app/README.txt" <<'TXT'
Tarnwick for Windows (x86-64)

Unpack the whole folder anywhere and start bin\tarnwick.exe (the window) or
bin\tarnwick-cli.exe (the command-line tool; "tarnwick-cli help").
The programs find res\ and tools\bps_data_list\ beside bin\, and keep their
settings and logs there too, so keep the folder writable.
Modules on a USB serial adapter show up as COM ports.
TXT
if [ "${1:-}" != "--no-zip" ]; then
  (cd "$bd" && zip -qr "$name.zip" "$name")
  echo "windows package: $bd/$name.zip ($(du -h "$bd/$name.zip" | cut -f1))"
else
  echo "windows package: $app"
fi
