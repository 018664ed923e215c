#!/usr/bin/env bash
# stalled_reader.sh: the peak memory of brevolt-find while nobody reads its output.
#
#   bench/stalled_reader.sh [--build DIR] [--tree DIR] [--stall SECONDS] [--runs N] [ROOT]
#
# The reader sleeps for --stall seconds (longer than the walk) before it reads anything,
# so the walk outruns the output from the first row on. Prints, per run, brevolt-find's
# peak resident set (GNU time's %M), the bytes it wrote and its elapsed time. ROOT
# defaults to the generated tree (made as compare_search.sh makes it).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build-bench"
tree=/tmp/brevolt-bench-tree
stall=6
runs=3
root=
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    --stall) stall=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    -*) echo "unknown argument: $1" >&2; exit 2 ;;
    *) root=$1; shift ;;
  esac
done
[ -x /usr/bin/time ] || { echo "missing: /usr/bin/time (apt-get install time)" >&2; exit 1; }

needTree=0
[ -z "$root" ] && [ ! -e "$tree/.brevolt-tree-complete" ] && needTree=1
if [ ! -x "$build/brevolt-find" ] || { [ "$needTree" = 1 ] && [ ! -x "$build/bench/tree_gen" ]; }; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBREVOLT_GUI=OFF -DBREVOLT_BENCH=ON -DBUILD_TESTING=OFF > /dev/null
  cmake --build "$build" -j2 --target brevolt-find tree_gen > /dev/null
fi
if [ -z "$root" ]; then
  if [ ! -e "$tree/.brevolt-tree-complete" ]; then
    rm -rf "$tree"
    "$build/bench/tree_gen" "$tree"
    touch "$tree/.brevolt-tree-complete"
  fi
  root=$tree
fi

measure=$(mktemp)
trap 'rm -f "$measure"' EXIT
echo "brevolt-find $root, reader stalled ${stall} s; load $(cut -d' ' -f1 /proc/loadavg)"
for ((run = 1; run <= runs; run++)); do
  bytes=$(/usr/bin/time -o "$measure" -f '%M %e' "$build/brevolt-find" "$root" 2> /dev/null | { sleep "$stall"; wc -c; })
  read -r peakKib seconds < "$measure"
  echo "run $run: peak $((peakKib / 1024)) MiB, output $((bytes / 1048576)) MiB, ${seconds} s"
done
