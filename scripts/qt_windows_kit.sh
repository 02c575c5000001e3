#!/usr/bin/env bash
# The Qt for Windows kit: Debian's own qt6-base source (the host Qt's version),
# cross-built for x86_64-w64-mingw32 with the host's moc/rcc/uic, installed
# into a cache folder outside the tree and reused from then on.
#
#   scripts/qt_windows_kit.sh            build the kit if it is missing (as root)
#   scripts/qt_windows_kit.sh --path     print where the kit is (or would be)
#   scripts/qt_windows_kit.sh --check    exit 0 only if a whole kit is there
#
# Sourced, it only defines the tw_qt_kit_* functions and variables.
# TW_QT_KIT_CACHE (default /var/cache/tarnwick) holds src/, the build folder
# and the kit; TW_KIT_JOBS (default 8) caps the build's jobs.
#
# A kit counts only once its stamp file is written, after the install: a
# build that stopped half-way leaves no stamp, and the next run starts that
# kit's folder afresh.

TW_QT_KIT_CACHE="${TW_QT_KIT_CACHE:-/var/cache/tarnwick}"
TW_QT_KIT_TRIPLE=x86_64-w64-mingw32
TW_QT_KIT_CXX="$TW_QT_KIT_TRIPLE-g++-posix"
# What the kit is built with, besides the cross compiler.
TW_QT_KIT_PACKAGES="g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools cmake ninja-build dpkg-dev"

tw_qt_kit_host_version() {
  # Debian's version of the host Qt (e.g. 6.4.2+dfsg-10): the source fetched is that one.
  dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null
}

tw_qt_kit_qt_version() {
  # The upstream part of a Debian version: 6.4.2+dfsg-10 -> 6.4.2
  local v="${1#*:}"
  v="${v%%[+~-]*}"
  printf '%s\n' "$v"
}

tw_qt_kit_compiler() {
  # e.g. "x86_64-w64-mingw32-g++-posix 12-posix 12.2.0-14+deb12u1+25.2+b1"
  local ver pkg
  ver="$("$TW_QT_KIT_CXX" -dumpversion 2>/dev/null)" || ver=missing
  pkg="$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix 2>/dev/null)"
  printf '%s %s %s\n' "$TW_QT_KIT_CXX" "$ver" "$pkg"
}

tw_qt_kit_dir() {
  # The kit's folder, keyed by Qt version and compiler. Without the host Qt
  # installed yet, the version the project builds against today.
  local deb qt
  deb="$(tw_qt_kit_host_version)"
  qt="$(tw_qt_kit_qt_version "${deb:-6.4.2}")"
  printf '%s\n' "$TW_QT_KIT_CACHE/qt-$qt-mingw64"
}

tw_qt_kit_stamp() {
  printf '%s\n' "$1/tarnwick-kit.stamp"
}

tw_qt_kit_check() {
  # $1: kit folder. True when its stamp names this host's Qt and compiler.
  local stamp
  stamp="$(tw_qt_kit_stamp "$1")"
  [ -f "$stamp" ] || return 1
  grep -qxF "source qt6-base $(tw_qt_kit_host_version)" "$stamp" &&
    grep -qxF "compiler $(tw_qt_kit_compiler)" "$stamp" &&
    [ -x "$1/bin/qt-cmake" ]
}

tw_qt_kit_hint() {
  # The one line a script prints when the kit is missing.
  echo "Qt for Windows kit: not built ($(tw_qt_kit_dir)); build it once per machine with 'sudo scripts/qt_windows_kit.sh' (about 10 minutes with 8 jobs)"
}

tw_qt_kit_required() {
  # For a script that cannot go on without the kit: its folder on stdout, or
  # the hint on stderr and false.
  local kit
  kit="$(tw_qt_kit_dir)"
  if ! tw_qt_kit_check "$kit"; then
    tw_qt_kit_hint >&2
    return 1
  fi
  printf '%s\n' "$kit"
}

tw_qt_kit_deploy() {
  # $1: kit, $2: the folder of the .exe: the Qt DLLs and the MinGW runtime
  # beside it, the platform plugin in platforms/, the styles in styles/.
  local dll
  mkdir -p "$2/platforms" "$2/styles"
  for dll in Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    cp "$1/bin/$dll" "$2/"
  done
  cp "$1/plugins/platforms/qwindows.dll" "$2/platforms/"
  cp "$1"/plugins/styles/*.dll "$2/styles/" 2>/dev/null || true
}

tw_qt_kit_deb_src() {
  # Adds a deb-src entry for the Debian mirror the machine is already set
  # up with (its "deb" entry for this release), unless one is there.
  local codename list found=""
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  [ -n "$codename" ] || { echo "qt kit: no VERSION_CODENAME in /etc/os-release" >&2; return 1; }
  list=/etc/apt/sources.list.d/tarnwick-deb-src.sources
  local files=()
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$list" ] && files+=("$f")
  done
  # One-line entries ("deb [opts] URI SUITE COMPONENTS...") in *.list,
  # deb822 stanzas (Types/URIs/Suites/Components/Signed-By) in *.sources.
  local f
  for f in "${files[@]}"; do
    case "$f" in
      *.list) found="$(awk -v want="$codename" '
        { sub(/#.*/, "") }
        $1 != "deb" { next }
        {
          i = 2; opts = ""
          if ($2 ~ /^\[/) { while (i < NF && $i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
          if ($(i + 1) != want) next
          c = ""; for (j = i + 2; j <= NF; j++) c = c (c == "" ? "" : " ") $j
          print "URIs: " $i; print "Suites: " want; print "Components: " c
          if (match(opts, /signed-by=[^] ]+/)) print "Signed-By: " substr(opts, RSTART + 10, RLENGTH - 10)
          exit
        }' "$f")" ;;
      *.sources) found="$(awk -v want="$codename" '
        function flush() {
          if (!done && types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " want " ") && uris != "" && tolower(enabled) != "no") {
            print "URIs: " uris; print "Suites: " want; print "Components: " comps
            if (signed != "") print "Signed-By: " signed
            done = 1
          }
          types = uris = suites = comps = signed = enabled = ""
        }
        /^[ \t]*$/ { flush(); next }
        /^#/ { next }
        {
          key = tolower($1); val = $0; sub(/^[^:]*:[ \t]*/, "", val)
          if (key == "types:") types = val
          else if (key == "uris:") uris = val
          else if (key == "suites:") suites = val
          else if (key == "components:") comps = val
          else if (key == "signed-by:") signed = val
          else if (key == "enabled:") enabled = val
        }
        END { flush() }' "$f")" ;;
    esac
    [ -n "$found" ] && break
  done
  [ -n "$found" ] || { echo "qt kit: no deb entry for $codename in the apt sources" >&2; return 1; }
  # Nothing to add when apt already knows the source wanted.
  if [ ! -f "$list" ] && apt-cache showsrc qt6-base 2>/dev/null | grep -qxF "Version: $(tw_qt_kit_host_version)"; then
    return 0
  fi
  local entry
  entry="$(printf 'Types: deb-src\n%s\n' "$found")"
  if [ -f "$list" ] && [ "$(cat "$list")" = "$entry" ]; then
    return 0
  fi
  echo "qt kit: adding $list"
  printf '%s\n' "$entry" > "$list"
  apt-get update -qq
}

tw_qt_kit_toolchain() {
  # $1: file to write. The kit's own toolchain file, inside the kit, so that
  # its qt-cmake (which chain-loads the file Qt was built with) keeps working
  # whatever becomes of the tree that built it.
  cat > "$1" <<EOF
# MinGW-w64 (posix threads) toolchain the Qt for Windows kit was built with.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $TW_QT_KIT_TRIPLE-gcc-posix)
set(CMAKE_CXX_COMPILER $TW_QT_KIT_TRIPLE-g++-posix)
set(CMAKE_RC_COMPILER $TW_QT_KIT_TRIPLE-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$TW_QT_KIT_TRIPLE)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Header-only packages (nlohmann_json) come from the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
EOF
}

tw_qt_kit_build() {
  local kit stamp src build deb qt start jobs
  kit="$(tw_qt_kit_dir)"
  if tw_qt_kit_check "$kit"; then
    echo "Qt for Windows kit: $kit (reused)"
    return 0
  fi
  if [ "$(id -u)" != 0 ]; then
    echo "qt kit: building it needs root (apt sources, apt-get source, $TW_QT_KIT_CACHE)" >&2
    return 1
  fi
  start=$SECONDS
  jobs="${TW_KIT_JOBS:-8}"
  local missing="" p
  for p in $TW_QT_KIT_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    echo "qt kit: installing$missing"
    apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
  fi
  deb="$(tw_qt_kit_host_version)"
  qt="$(tw_qt_kit_qt_version "$deb")"
  kit="$(tw_qt_kit_dir)"
  stamp="$(tw_qt_kit_stamp "$kit")"
  tw_qt_kit_deb_src || return 1

  # The source, unpacked with Debian's patches; a marker says it is whole.
  src="$TW_QT_KIT_CACHE/src/qt6-base-$deb"
  if [ ! -f "$src/.tarnwick-fetched" ]; then
    rm -rf "$src" "$src.part"
    mkdir -p "$src.part"
    echo "qt kit: fetching the source of qt6-base $deb"
    (cd "$src.part" && apt-get source -qq "qt6-base=$deb") || { echo "qt kit: apt-get source qt6-base=$deb failed" >&2; return 1; }
    local tree
    tree="$(find "$src.part" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)"
    [ -n "$tree" ] && [ -f "$tree/CMakeLists.txt" ] || { echo "qt kit: no unpacked source in $src.part" >&2; return 1; }
    mv "$tree" "$src"
    rm -rf "$src.part"
    touch "$src/.tarnwick-fetched"
  fi

  rm -rf "$kit"
  mkdir -p "$kit"
  tw_qt_kit_toolchain "$kit/mingw-w64-x86_64.cmake"
  build="$TW_QT_KIT_CACHE/build-qt-$qt-mingw64"
  rm -rf "$build"
  echo "qt kit: configuring in $build"
  # Only what the window needs: Core, Gui, Widgets, Test, the qwindows
  # plugin and the styles. Debian's source leaves out the tablet header the
  # Windows plugin would include, hence tabletevent off. No OpenGL at all
  # (as configure's -no-opengl): its dynamic GL on Windows goes with it.
  cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$kit/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$kit" \
    -DQT_HOST_PATH=/usr \
    -DQt6HostInfo_DIR=/usr/lib/x86_64-linux-gnu/cmake/Qt6HostInfo \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DBUILD_WITH_PCH=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
    -DINPUT_opengl=no -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
    > "$build.configure.log" 2>&1 || {
      tail -n 40 "$build.configure.log" >&2
      echo "qt kit: configure failed (whole log: $build.configure.log)" >&2
      return 1
    }
  echo "qt kit: building with $jobs jobs"
  cmake --build "$build" -j "$jobs" > "$build.build.log" 2>&1 || {
    tail -n 40 "$build.build.log" >&2
    echo "qt kit: build failed (whole log: $build.build.log)" >&2
    return 1
  }
  cmake --install "$build" > "$build.install.log" 2>&1 || {
    tail -n 20 "$build.install.log" >&2
    echo "qt kit: install failed" >&2
    return 1
  }
  # The MinGW runtime the DLLs and programs link against, to copy beside
  # them; Debian's come with their symbols (libstdc++ 23 MB, 2 MB without).
  local dll
  for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    cp "$("$TW_QT_KIT_CXX" -print-file-name="$dll")" "$kit/bin/" &&
      "$TW_QT_KIT_TRIPLE-strip" --strip-unneeded "$kit/bin/$dll" || {
      echo "qt kit: no $dll from $TW_QT_KIT_CXX" >&2
      return 1
    }
  done
  # The build tree and the unpacked source (300 MB) are not needed again: a
  # new kit fetches its source anew.
  rm -rf "$build" "$src"
  {
    echo "source qt6-base $deb"
    echo "compiler $(tw_qt_kit_compiler)"
    echo "built $(date -u +%Y-%m-%dT%H:%M:%SZ) in $((SECONDS - start)) s with $jobs jobs on $(nproc) cores"
  } > "$stamp.part"
  mv "$stamp.part" "$stamp"
  echo "Qt for Windows kit: $kit ($(du -sh "$kit" | cut -f1)), built in $((SECONDS - start)) s with $jobs jobs"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case "${1:-}" in
    --path) tw_qt_kit_dir ;;
    --check) tw_qt_kit_check "$(tw_qt_kit_dir)" ;;
    "") tw_qt_kit_build ;;
    *) echo "usage: $0 [--path|--check]" >&2; exit 2 ;;
  esac
fi
