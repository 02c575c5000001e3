#!/usr/bin/env bash
# Builds and starts Tarnwick from bin/. Simulated modules are started first
# and listed as ports: one per family, on ttySIM-QRN151E, ttySIM-QRN120E and
# ttySIM-QRN260F, and the port list opens on the one of the model the
# program starts on (QRN151E). TARNWICK_SIM_MODEL=<model> starts only that
# model, on ttySIM-<model>; TARNWICK_NO_SIM=1 none (for a real module).
# Arguments go to the program: width height console, e.g. ./run.sh 1280 750 1
set -euo pipefail
TW_ROOT="$(cd "$(dirname "$0")" && pwd)"
. "$TW_ROOT/scripts/deps.sh"
tw_install_deps
tw_build "$TW_ROOT/build"
cd "$TW_ROOT/bin"
sim_pids=()
stop_sims() {
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_sims EXIT
if [ "${TARNWICK_NO_SIM:-0}" != 1 ] && [ -x ./module_sim ]; then
  sim_dir="${TARNWICK_SIM_DIR:-/tmp/tarnwick-sim}"
  models=(QRN151E QRN120E QRN260F)
  [ -n "${TARNWICK_SIM_MODEL:-}" ] && models=("$TARNWICK_SIM_MODEL")
  for model in "${models[@]}"; do
    ./module_sim --model "$model" --name "ttySIM-$model" &
    pid=$!
    sim_pids+=("$pid")
    # The program's first port scan should find every simulated port.
    for _ in $(seq 50); do
      [ -e "$sim_dir/ttySIM-$model" ] && break
      kill -0 "$pid" 2>/dev/null || { echo "module_sim --model $model did not start" >&2; break; }
      sleep 0.1
    done
  done
fi
./tarnwick "$@"
