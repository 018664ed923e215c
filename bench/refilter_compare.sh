#!/bin/sh
# Builds the re-filter benchmark (optimised, no window) and runs it: the path rule and the
# size rule over a million rows, next to grep -c -i over the same list, in one run.
#
#   bench/refilter_compare.sh [--rows N] [--root DIR] [--list FILE]
#
# BUILD_DIR chooses the build directory (default: build-bench beside this script's parent).
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$source_dir/build-bench}

cmake -S "$source_dir" -B "$build_dir" -DBREVOLT_GUI=OFF -DBREVOLT_BENCH=ON \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" --target refilter_bench -j2 >/dev/null

exec "$build_dir/bench/refilter_bench" "$@"
