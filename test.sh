#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
TW_ROOT="$(cd "$(dirname "$0")" && pwd)"
. "$TW_ROOT/scripts/deps.sh"
tw_install_deps
tw_build "$TW_ROOT/build"
cd "$TW_ROOT/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" "$@"
