#!/usr/bin/env bash
# brevolt-find listing sizes sorted by size, next to bfs listing the same facts unsorted,
# warm cache, median of N runs each, in one run:
#   brevolt-find --sort size --print '%s %p\n' TREE   against   bfs TREE -type f -printf '%s %p\n'
# and, for scale, the plain lists (brevolt-find --sort none, bfs -type f).
#
#   bench/find_print_compare.sh [--build DIR] [--tree DIR] [--runs N]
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
command -v bfs > /dev/null || { echo "bfs is not installed (apt-get install bfs)" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBREVOLT_BENCH=ON -DBUILD_TESTING=OFF > /dev/null
fi
cmake --build "$build" -j2 --target brevolt-find tree_gen > /dev/null
[ -d "$tree" ] || "$build/bench/tree_gen" "$tree" > /dev/null

source "$repo/bench/stats.sh"
# timed NAME COMMAND...: appends the command's milliseconds to times[NAME].
declare -A times=()
timed() {
  local name=$1; shift
  local start; start=$(date +%s%N)
  "$@" > /dev/null
  times[$name]+="$(( ($(date +%s%N) - start) / 1000000 )) "
}

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
bfs "$tree" -type f -printf '%s %p\n' > /dev/null  # warm the cache
"$build/brevolt-find" --sort size --print '%s %p\n' "$tree" > /dev/null
# The same sizes for the same paths (bfs lists no links; the tree holds none to files).
if ! cmp -s <("$build/brevolt-find" --print '%s %p\n' "$tree" | sort) <(bfs "$tree" -type f -printf '%s %p\n' | sort); then
  echo "warning: brevolt-find and bfs list different sizes or files" >&2
fi
for _ in $(seq "$runs"); do
  timed sorted "$build/brevolt-find" --sort size --print '%s %p\n' "$tree"
  timed bfs bfs "$tree" -type f -printf '%s %p\n'
  timed plain "$build/brevolt-find" --sort none "$tree"
  timed bfsplain bfs "$tree" -type f
done
m() { tr ' ' '\n' <<< "${times[$1]}" | grep . | median; }
echo "tree: $tree, $runs runs each, warm cache, medians"
echo "brevolt-find --sort size --print '%s %p\\n':  $(m sorted) ms  ratio to bfs -printf $(ratio "$(m sorted)" "$(m bfs)") (target <= 1.0)"
echo "bfs -type f -printf '%s %p\\n':               $(m bfs) ms"
echo "brevolt-find --sort none:                    $(m plain) ms  ratio to bfs -type f $(ratio "$(m plain)" "$(m bfsplain)")"
echo "bfs -type f:                                 $(m bfsplain) ms"
echo "runs (ms): sorted ${times[sorted]}| bfs ${times[bfs]}"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
