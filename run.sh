#!/usr/bin/env bash
# Builds and starts Tarnwick from bin/. A simulated module is started first and
# listed as a port, unless TARNWICK_NO_SIM=1 (for a real module). Arguments go
# to the program: width height console, e.g. ./run.sh 1280 750 1
set -euo pipefail
TW_ROOT="$(cd "$(dirname "$0")" && pwd)"
. "$TW_ROOT/scripts/deps.sh"
tw_install_deps
tw_build "$TW_ROOT/build" -DTARNWICK_TESTS=OFF
cd "$TW_ROOT/bin"
sim_pid=""
if [ "${TARNWICK_NO_SIM:-0}" != 1 ] && [ -x ./module_sim ]; then
  ./module_sim --model "${TARNWICK_SIM_MODEL:-QRN260F}" &
  sim_pid=$!
  trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true' EXIT
fi
./tarnwick "$@"
