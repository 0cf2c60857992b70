#!/bin/sh
# Sets everything up on a fresh machine, builds, and runs the program on the
# ready sample folder build/sample-folder (settings, a small payroll package,
# registry entries and two simulated scanners). Arguments go to the program
# ("/I" booking terminal, "/S" scan terminal).
#   LUMTREK_PROGRAM_FOLDER  another program folder to run on
#   LUMTREK_CSP2SIM_DIR     where the simulated scanners' COM<n>.txt lie
# Without a display the program runs under xvfb-run.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"
PROGRAM=$(pwd)/build/app/lumtrek
LUMTREK_PROGRAM_FOLDER=$(cd "${LUMTREK_PROGRAM_FOLDER:-build/sample-folder}" && pwd)
LUMTREK_CSP2SIM_DIR=${LUMTREK_CSP2SIM_DIR:-$LUMTREK_PROGRAM_FOLDER/csp2sim}
export LUMTREK_PROGRAM_FOLDER LUMTREK_CSP2SIM_DIR
# The program runs in its folder: a relative data path (the sample's) names a
# folder beside the settings file.
cd "$LUMTREK_PROGRAM_FOLDER"
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ]; then
  exec xvfb-run -a "$PROGRAM" "$@"
fi
exec "$PROGRAM" "$@"
