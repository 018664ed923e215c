#!/usr/bin/env bash
# The window's own search of a tree (pattern "*", sorted list) next to brevolt-find doing
# the same search with sorted output, warm cache, median of N runs each, in one run; then
# the same search again in the same window, whose directories come from its cache.
#
#   bench/window_search_compare.sh [--build DIR] [--tree DIR] [--runs N]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build-bench"
tree=/tmp/brevolt-bench-tree
runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBREVOLT_BENCH=ON -DBUILD_TESTING=OFF > /dev/null
cmake --build "$build" -j2 --target brevolt-find window_bench tree_gen > /dev/null
[ -d "$tree" ] || "$build/bench/tree_gen" "$tree" > /dev/null

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
"$build/brevolt-find" --sort asc "$tree" > /dev/null  # warm the cache
cli=(); win=(); late=(); again=()
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  "$build/brevolt-find" --sort asc "$tree" > /dev/null
  cli+=($(( ($(date +%s%N) - start) / 1000000 )))
  lines=$(QT_QPA_PLATFORM=offscreen "$build/bench/window_bench" search "$tree")
  line=$(grep '^window search:' <<< "$lines")
  win+=($(sed -E 's/window search: ([0-9]+) ms.*/\1/' <<< "$line"))
  late+=($(sed -E 's/.*lateness ([0-9]+) ms.*/\1/' <<< "$line"))
  again+=($(grep '^window repeat search:' <<< "$lines" | sed -E 's/window repeat search: ([0-9]+) ms.*/\1/'))
done
c=$(printf '%s\n' "${cli[@]}" | median)
w=$(printf '%s\n' "${win[@]}" | median)
l=$(printf '%s\n' "${late[@]}" | sort -n | tail -1)
lm=$(printf '%s\n' "${late[@]}" | median)
echo "tree: $tree, $runs runs each, warm cache"
echo "brevolt-find --sort asc: median ${c} ms"
echo "window search, sorted:   median ${w} ms  ratio to brevolt-find: $(awk "BEGIN {printf \"%.2f\", $w / $c}")  (target <= 1.5)"
echo "largest window stall: median of the runs ${lm} ms, worst run ${l} ms (target <= 100)"
a=$(printf '%s\n' "${again[@]}" | median)
echo "repeat search in the same window (directory cache): median ${a} ms  ratio to the first: $(awk "BEGIN {printf \"%.2f\", $a / $w}")  (target <= 0.5)"
