#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
# TW_JOBS caps build and test parallelism (default: every core).
set -euo pipefail
TW_ROOT="$(cd "$(dirname "$0")" && pwd)"
. "$TW_ROOT/scripts/deps.sh"
tw_install_deps
tw_build "$TW_ROOT/build"
tw_build_windows
tw_windows_window_tests "$@"
cd "$TW_ROOT/build"
# A run that found no tests counts as a failure rather than a pass.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j "${TW_JOBS:-$(nproc)}" "$@"
