#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
# TW_JOBS caps build and test parallelism (default: every core).
set -euo pipefail
TW_ROOT="$(cd "$(dirname "$0")" && pwd)"
. "$TW_ROOT/scripts/deps.sh"
tw_install_deps
# run.sh configures the same folder without tests: switch them back on, and
# count a run that found no tests as a failure rather than a pass.
tw_build "$TW_ROOT/build" -DTARNWICK_TESTS=ON -DTARNWICK_GUI=ON
cd "$TW_ROOT/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j "${TW_JOBS:-$(nproc)}" "$@"
