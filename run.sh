#!/usr/bin/env bash
# Builds and starts Tarnwick from bin/. A simulated module is started first and
# listed as a port (and shown first), unless TARNWICK_NO_SIM=1 (for a real
# module). TARNWICK_SIM_MODEL picks the simulated model (default QRN260F).
# Arguments go to the program: width height console, e.g. ./run.sh 1280 750 1
set -euo pipefail
TW_ROOT="$(cd "$(dirname "$0")" && pwd)"
. "$TW_ROOT/scripts/deps.sh"
tw_install_deps
tw_build "$TW_ROOT/build" -DTARNWICK_TESTS=OFF
cd "$TW_ROOT/bin"
sim_pid=""
if [ "${TARNWICK_NO_SIM:-0}" != 1 ] && [ -x ./module_sim ]; then
  sim_link="${TARNWICK_SIM_DIR:-/tmp/tarnwick-sim}/ttySIM0"
  ./module_sim --model "${TARNWICK_SIM_MODEL:-QRN260F}" &
  sim_pid=$!
  trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true' EXIT
  # The program's first port scan should find the simulator's port.
  for _ in $(seq 50); do
    [ -e "$sim_link" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "module_sim did not start" >&2; sim_pid=""; break; }
    sleep 0.1
  done
fi
./tarnwick "$@"
