#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test with ctest, then runs the
# engine's tests once more under ThreadSanitizer. Ends with the time each step took.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build_dir.sh
steps=()
step() {  # step LABEL COMMAND...: runs it and notes its wall time
  local label=$1 start=$SECONDS
  shift
  "$@"
  steps+=("$(printf '%-28s %4d s' "$label" $((SECONDS - start)))")
}
report() { printf 'step times:\n'; printf '  %s\n' "${steps[@]}"; }
trap report EXIT
step "install what is missing" bash scripts/deps.sh
# The benchmarks are only compiled here, so that none of them stops building unseen.
step "configure" cmake -S . -B build $(generator_for build) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVOLT_BENCH=ON
step "build" cmake --build build -j2
step "ctest" ctest --test-dir build --output-on-failure
step "configure (ThreadSanitizer)" cmake -S . -B build-tsan $(generator_for build-tsan) -DBREVOLT_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
step "build (ThreadSanitizer)" cmake --build build-tsan -j2 --target platform_tests search_tests rules_tests results_tests
step "ctest (ThreadSanitizer)" env TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build-tsan --output-on-failure -R '^(platform|search|rules|results)_tests$'
