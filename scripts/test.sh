#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test with ctest, then runs the
# engine's tests once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# The benchmarks are only compiled here, so that none of them stops building unseen.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVOLT_BENCH=ON
cmake --build build -j2
(cd build && ctest --output-on-failure)
cmake -S . -B build-tsan -DBREVOLT_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-tsan -j2 --target platform_tests search_tests rules_tests results_tests
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1" ctest --output-on-failure -R '^(platform|search|rules|results)_tests$')
