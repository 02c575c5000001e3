# Sourced by run.sh, test.sh and bench.sh: install what the build needs.
# As root, missing Debian packages are installed (one apt-get update, then one
# apt-get install of what is missing); otherwise missing ones are listed.
# python3-can: the independent reader and writer of candump logs in the tests;
# with python3-serial, the slcan client of the bridge tests.
# gettext: msgfmt compiles po/en.po, xgettext and msgmerge check it in the tests.
# libcli11-dev: tarnwick-cli's option parser (header-only, also for the
# Windows cross build); groff-base: the test that renders its manual page.
# mmdebstrap, xvfb, x11-utils: the Debian 12 root test of the package (a
# clean root, the window on an Xvfb, xwininfo); desktop-file-utils checks the
# installed desktop entry.
# qt6-base-dev-tools: uic, which compiles the layouts; qt6-tools-dev: only the
# test that compares them with Qt's Designer loader (the program needs qtbase).
# qt6-l10n-tools: lupdate and lrelease, the window's catalogue i18n/*.ts;
# qt6-translations-l10n: Qt's own Chinese texts (the file dialog).
TW_PACKAGES="cmake g++ make pkg-config googletest libgtest-dev libgmock-dev
 qt6-base-dev qt6-base-dev-tools qt6-tools-dev libqt6opengl6-dev libgl-dev libxkbcommon-dev fonts-noto-cjk
 nlohmann-json3-dev gettext libcli11-dev groff-base qt6-l10n-tools qt6-translations-l10n
 python3-can python3-serial
 mmdebstrap xvfb x11-utils desktop-file-utils"
# The Windows cross build and the Wine tests (about 20 s to install); set
# TARNWICK_NO_WINDOWS=1 to leave them out (the Wine tests then say they
# were skipped).
# Xvfb, xdotool and ImageMagick: the window's Wine tests (an X server of
# their own, real input, screenshots), which run when the Qt for Windows kit
# is there; zip and unzip: the package a Windows user unpacks, which the
# window's first Wine test starts from.
TW_WINDOWS_PACKAGES="g++-mingw-w64-x86-64-posix wine64 xvfb xdotool imagemagick zip unzip"
if [ "${TARNWICK_NO_WINDOWS:-0}" != 1 ]; then
  TW_PACKAGES="$TW_PACKAGES $TW_WINDOWS_PACKAGES"
fi
# Only .ci/run needs these: clang and its runtime for the fuzz targets.
TW_CI_PACKAGES="clang libclang-rt-dev"
# Only bench.sh needs these: the start-up benchmark's X server.
TW_BENCH_PACKAGES="xvfb"

tw_install_deps() {
  # $@: packages needed besides TW_PACKAGES
  local missing="" p
  for p in $TW_PACKAGES "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "installing:$missing"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
  else
    echo "missing Debian packages:$missing (run as root, or install them)" >&2
    return 1
  fi
}

# run.sh, test.sh and bench.sh share build/ with one configuration (tests,
# GUI and benchmarks on): switching between them reconfigures nothing, and a
# second run of any of them with nothing changed rebuilds nothing.
TW_BUILD_OPTIONS="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_TESTS=ON -DTARNWICK_GUI=ON -DTARNWICK_BENCH=ON"

tw_build() {
  # $1: build folder
  local dir="$1"
  # shellcheck disable=SC2086
  cmake -S "$TW_ROOT" -B "$dir" $TW_BUILD_OPTIONS >/dev/null
  cmake --build "$dir" -j "${TW_JOBS:-$(nproc)}"
}

# The Windows programs (build-mingw/, build-mingw/bin/tarnwick-cli.exe) that the Wine
# tests run; skipped, saying so, without the cross compiler.
tw_build_windows() {
  if [ "${TARNWICK_NO_WINDOWS:-0}" = 1 ]; then
    echo "Windows cross build: skipped (TARNWICK_NO_WINDOWS=1); the Wine tests will say so"
    return 0
  fi
  if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    echo "Windows cross build: skipped (no x86_64-w64-mingw32-g++-posix); the Wine tests will say so"
    return 0
  fi
  (cd "$TW_ROOT" && cmake --preset mingw >/dev/null && cmake --build build-mingw -j "${TW_JOBS:-$(nproc)}")
}

# The Windows window's checks under Wine, with the Qt for Windows kit
# (scripts/qt_windows_kit.sh). The kit is built once per machine and never
# here: without it this says in one line how to build it. Left out when
# ctest is given arguments (a run of chosen tests).
tw_windows_window_tests() {
  # $@: test.sh's arguments
  [ "${TARNWICK_NO_WINDOWS:-0}" = 1 ] && return 0
  [ "$#" -gt 0 ] && return 0
  . "$TW_ROOT/scripts/qt_windows_kit.sh"
  if ! tw_qt_kit_check "$(tw_qt_kit_dir)"; then
    tw_qt_kit_hint
    return 0
  fi
  "$TW_ROOT/scripts/qt_windows_smoke.sh"
}
