#!/usr/bin/env bash
# Sets up the machine, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test, each window suite under virtual
# X servers of its own (tests/xvfb-test.sh); then runs the views' and the window's
# tests once more in the optimized build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
build=${KALVO_TEST_BUILD:-build-test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKALVO_SANITIZE=ON -DKALVO_BENCH=OFF
cmake --build "$build" -j "$jobs"
(cd "$build" && ctest --output-on-failure -j "$jobs" "$@")
# The program ships optimized and allocating through tcmalloc, where the test build
# has the sanitizers' allocator: a heap fault inside the GL driver, which the
# sanitizers do not see, then only shows as the program ships it.
shipped=${KALVO_SHIPPED_TEST_BUILD:-build-shipped-test}
cmake -S . -B "$shipped" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALVO_BENCH=OFF
cmake --build "$shipped" -j "$jobs" --target kalvo5 test_views test_ui
(cd "$shipped" && ctest --output-on-failure -j "$jobs" -R '^test_(views|ui)(_[0-9]+)?$')
