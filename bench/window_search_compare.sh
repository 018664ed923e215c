#!/usr/bin/env bash
# The window's own search of a tree (pattern "*", sorted list, until every row is shown)
# next to `brevolt-find --sort none` of the same tree, warm cache, median of N runs each,
# in one run: the first search with the window's directory cache and without it, the
# repeat search in the same window, processor time, resident bytes per row at the end,
# and the largest stall of the window thread.
#
#   bench/window_search_compare.sh [--build DIR] [--tree DIR]... [--runs N] [--rest S]
#
# --rest S sleeps S seconds before each timed program. Where the machine is a virtual one
# that hands freed memory back to its host (virtio-balloon free page reporting), memory
# first touched after a second or so of rest costs about 1.5 s a gigabyte instead of
# some milliseconds, and a program started right after another that freed much of it
# finds it still at hand: without a rest the order of the runs tilts the figures. With
# --rest 5 every program starts alike, on memory handed back.
#
# A build directory that exists is built as it is configured; a missing one is made as
# a Release build.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build-bench"
trees=()
runs=5
rest=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --tree) trees+=("$2"); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --rest) rest=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ ${#trees[@]} -gt 0 ] || trees=(/tmp/brevolt-bench-tree)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBREVOLT_BENCH=ON -DBUILD_TESTING=OFF > /dev/null
fi
cmake --build "$build" -j2 --target brevolt-find window_bench tree_gen > /dev/null
for tree in "${trees[@]}"; do
  [ -d "$tree" ] || "$build/bench/tree_gen" "$tree" > /dev/null
done

source "$repo/bench/stats.sh"

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for tree in "${trees[@]}"; do
  "$build/brevolt-find" --sort none "$tree" > /dev/null  # warm the cache
  declare -A all=()
  for _ in $(seq "$runs"); do
    sleep "$rest"
    start=$(date +%s%N)
    "$build/brevolt-find" --sort none "$tree" > /dev/null
    all[find]+="$(( ($(date +%s%N) - start) / 1000000 )) "
    for mode in cache nocache; do
      flag=(); [ "$mode" = nocache ] && flag=(--no-cache)
      sleep "$rest"
      lines=$(QT_QPA_PLATFORM=offscreen "$build/bench/window_bench" search "$tree" "${flag[@]}" 2> >(grep -v -e XDG_RUNTIME_DIR -e propagateSizeHints >&2))
      first=$(grep '^window search:' <<< "$lines")
      again=$(grep '^window repeat search:' <<< "$lines")
      resident=$(grep '^resident:' <<< "$lines")
      all[first_$mode]+="$(field "$first" '^window search: ([0-9]+) ms.*') "
      all[repeat_$mode]+="$(field "$again" '^window repeat search: ([0-9]+) ms.*') "
      all[rows_$mode]+="$(field "$first" '.* ms, ([0-9]+) rows.*') "
      all[stall_$mode]+="$(field "$first" '.*lateness ([0-9]+) ms.*') $(field "$again" '.*lateness ([0-9]+) ms.*') "
      all[cpu_$mode]+="$(field "$first" '.*cpu ([0-9]+) ms.*') "
      all[cpurepeat_$mode]+="$(field "$again" '.*cpu ([0-9]+) ms.*') "
      all[bpr_$mode]+="$(field "$resident" '.*bytes, ([0-9]+) bytes per row.*') "
    done
  done
  m() { tr ' ' '\n' <<< "${all[$1]}" | grep . | median; }
  mx() { tr ' ' '\n' <<< "${all[$1]}" | grep . | largest; }
  f=$(m find)
  echo
  echo "tree: $tree, $(m rows_cache) rows, $runs runs each, warm cache, medians, ${rest} s of rest before each"
  echo "brevolt-find --sort none:            ${f} ms"
  for mode in cache nocache; do
    label=$([ "$mode" = cache ] && echo "with the directory cache" || echo "without a directory cache")
    w=$(m first_$mode); r=$(m repeat_$mode)
    echo "window, $label:"
    echo "  first search:   ${w} ms  first/find $(ratio "$w" "$f") (target <= 1.5)  cpu $(m cpu_$mode) ms"
    echo "  repeat search:  ${r} ms  repeat/first $(ratio "$r" "$w") (target <= 0.25)  cpu $(m cpurepeat_$mode) ms"
    echo "  resident at the end: $(m bpr_$mode) bytes per row"
    echo "  largest stall: $(mx stall_$mode) ms over every search (target <= 100), median $(m stall_$mode) ms"
    echo "  runs (first / repeat ms): $(paste -d/ <(tr ' ' '\n' <<< "${all[first_$mode]}" | grep .) <(tr ' ' '\n' <<< "${all[repeat_$mode]}" | grep .) | tr '\n' ' ')"
  done
  echo "  brevolt-find runs (ms): ${all[find]}"
  unset all
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
