#!/usr/bin/env bash
# The window's sort by size of a searched tree, from the call (as a header click makes it)
# until the rows are in order, with the sizes not yet read; next to it, in the same run,
# the fastest peer that reads them, bfs TREE -type f -printf '%s %p\n'. Also the same
# sort with the sizes known (the sort alone) and the largest stall of the window thread.
# Warm cache, median of N runs each.
#
#   bench/window_column_compare.sh [--build DIR] [--tree DIR]... [--runs N]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build-bench"
trees=()
runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --tree) trees+=("$2"); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ ${#trees[@]} -gt 0 ] || trees=(/tmp/brevolt-bench-tree)
command -v bfs > /dev/null || { echo "bfs is not installed (apt-get install bfs)" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBREVOLT_BENCH=ON -DBUILD_TESTING=OFF > /dev/null
fi
cmake --build "$build" -j2 --target window_bench tree_gen > /dev/null
for tree in "${trees[@]}"; do
  [ -d "$tree" ] || "$build/bench/tree_gen" "$tree" > /dev/null
done
# The window remembers its columns: a settings folder of this run leaves the user's alone.
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT

source "$repo/bench/stats.sh"

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for tree in "${trees[@]}"; do
  bfs "$tree" -type f -printf '%s %p\n' > /dev/null  # warm the cache
  declare -A all=()
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    bfs "$tree" -type f -printf '%s %p\n' > /dev/null
    all[bfs]+="$(( ($(date +%s%N) - start) / 1000000 )) "
    lines=$(XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=offscreen "$build/bench/window_bench" sortsize "$tree" 2> /dev/null)
    unknown=$(grep '^sort by size, facts not read:' <<< "$lines")
    known=$(grep '^sort by size, facts known:' <<< "$lines")
    all[unknown]+="$(field "$unknown" '.*read: ([0-9]+) ms.*') "
    all[known]+="$(field "$known" '.*known: ([0-9]+) ms.*') "
    all[stall]+="$(field "$unknown" '.*lateness ([0-9]+) ms.*') $(field "$known" '.*lateness ([0-9]+) ms.*') "
    all[rows]+="$(field "$unknown" '.*, ([0-9]+) rows.*') "
  done
  m() { tr ' ' '\n' <<< "${all[$1]}" | grep . | median; }
  echo
  echo "tree: $tree, $(m rows) rows, $runs runs each, warm cache, medians"
  echo "bfs -type f -printf '%s %p\\n':        $(m bfs) ms"
  echo "window sort by size, sizes unread:    $(m unknown) ms  ratio to bfs $(ratio "$(m unknown)" "$(m bfs)") (target <= 1.0)"
  echo "window sort by size, sizes known:     $(m known) ms (target <= 300 at 2 M rows)"
  echo "largest stall: $(tr ' ' '\n' <<< "${all[stall]}" | grep . | largest) ms (target <= 100)"
  echo "runs (ms): unread ${all[unknown]}| bfs ${all[bfs]}"
  unset all
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
