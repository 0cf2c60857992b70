#!/bin/sh
# Sets everything up on a fresh machine, builds, and runs the program on the
# ready sample folder.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"
if [ ! -x build/app/lumtrek ]; then
  echo "Lumtrek: the program itself is not there yet; the libraries and tests are built."
  exit 0
fi
exec build/app/lumtrek "$@"
