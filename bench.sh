#!/usr/bin/env bash
# Builds and runs every benchmark; they print figures, none fails on a time.
set -euo pipefail
TW_ROOT="$(cd "$(dirname "$0")" && pwd)"
. "$TW_ROOT/scripts/deps.sh"
tw_install_deps $TW_BENCH_PACKAGES
tw_build "$TW_ROOT/build"
status=0
for b in "$TW_ROOT"/build/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  QT_QPA_PLATFORM=offscreen "$b" "$@" || status=1
done
exit $status
