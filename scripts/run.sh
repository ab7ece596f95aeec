#!/usr/bin/env bash
# Sets up the machine, builds the optimized program and starts it on a patient document.
#   scripts/run.sh [document.k4xd]      (default: examples/Demo.k4xd)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${KALVO_BUILD:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALVO_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
doc=${1:-examples/Demo.k4xd}
exec "$build/kalvo5" "$doc"
