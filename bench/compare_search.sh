#!/usr/bin/env bash
# compare_search.sh: brevolt-find next to find, fd, bfs and the yardstick walker, on the
# same trees in one run, warm cache, median of several runs each (hyperfine).
#
#   bench/compare_search.sh [--build DIR] [--tree DIR] [--runs N] [--cold] [--no-usr] [--no-tree]
#
# Cases: (a) "*.txt" ignoring case, (b) every file, (c) "*.txt" with a size window,
# (d) "*.txt" with a day window. Before timing, every tool's output is checked to be the
# same set of paths as brevolt-find's (links to directories removed from the peers' lists,
# since brevolt-find leaves them out by design; in (c) and (d) the peers judge a symbolic
# link by the link itself and brevolt-find by its target, so links are left out of that
# comparison and counted). Each line shows the median and brevolt-find's median divided
# by the tool's (below 1: brevolt-find is faster).
# "brevolt-find cached" is brevolt-find with --cache-dir, filled by the warm-up runs, so it
# times a repeat search; the cache's file size is printed once per root.
# --cold adds case (a) with the page cache dropped before every run (needs root).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build-bench"
tree=/tmp/brevolt-bench-tree
runs=7
cold=0
withUsr=1
withTree=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cold) cold=1; shift ;;
    --no-usr) withUsr=0; shift ;;
    --no-tree) withTree=0; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

for tool in hyperfine find fdfind bfs python3; do
  command -v "$tool" > /dev/null || { echo "missing: $tool (apt-get install hyperfine fd-find bfs)" >&2; exit 1; }
done

if [ ! -x "$build/brevolt-find" ] || [ ! -x "$build/bench/yardstick" ] || [ ! -x "$build/bench/tree_gen" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBREVOLT_GUI=OFF -DBREVOLT_BENCH=ON -DBUILD_TESTING=OFF > /dev/null
  cmake --build "$build" -j2 --target brevolt-find yardstick tree_gen > /dev/null
fi
bf="$build/brevolt-find"
ys="$build/bench/yardstick"

if [ "$withTree" = 1 ] && [ ! -e "$tree/.brevolt-tree-complete" ]; then
  rm -rf "$tree"
  "$build/bench/tree_gen" "$tree"
  touch "$tree/.brevolt-tree-complete"
fi

work=$(mktemp -d /tmp/brevolt-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT

sizeMin=1000
sizeMax=1000000
dayFrom=2020-01-01
dayTo=2023-12-31
dayBefore=$(date -d "$dayFrom -1 sec" '+%Y-%m-%d %H:%M:%S')
dayAfter=$(date -d "$dayTo +1 day" '+%Y-%m-%d 00:00:00')

# The commands of one case on one root, as "name|command" lines (hyperfine -N syntax).
commands() {
  local c=$1 root=$2
  case "$c" in
    a)
      echo "brevolt-find|$bf -p '*.txt' $root"
      echo "brevolt-find cached|$bf --cache-dir $work/cache -p '*.txt' $root"
      echo "find|find $root -iname '*.txt' ! -xtype d"
      echo "fd -u|fdfind -u -i -g -t f -t l -t s -t p '*.txt' $root"
      echo "bfs|bfs $root -iname '*.txt' ! -xtype d"
      echo "yardstick 2 shared|$ys --threads 2 --suffix .txt $root"
      echo "yardstick 20 steal|$ys --mode steal --threads 20 --suffix .txt $root"
      ;;
    b)
      echo "brevolt-find|$bf $root"
      echo "brevolt-find cached|$bf --cache-dir $work/cache $root"
      echo "find|find $root ! -xtype d"
      echo "fd -u|fdfind -u -t f -t l -t s -t p . $root"
      echo "bfs|bfs $root ! -xtype d"
      echo "yardstick 2 shared|$ys --threads 2 $root"
      echo "yardstick 20 steal|$ys --mode steal --threads 20 $root"
      ;;
    c)
      echo "brevolt-find|$bf -p '*.txt' --size $sizeMin:$sizeMax $root"
      echo "brevolt-find cached|$bf --cache-dir $work/cache -p '*.txt' --size $sizeMin:$sizeMax $root"
      echo "find|find $root -iname '*.txt' ! -xtype d -size +$((sizeMin - 1))c -size -$((sizeMax + 1))c"
      echo "fd -u|fdfind -u -i -g -t f -t l -t s -t p --size +${sizeMin}b --size -${sizeMax}b '*.txt' $root"
      echo "bfs|bfs $root -iname '*.txt' ! -xtype d -size +$((sizeMin - 1))c -size -$((sizeMax + 1))c"
      echo "yardstick 2 shared|$ys --threads 2 --suffix .txt --size $sizeMin:$sizeMax $root"
      echo "yardstick 20 steal|$ys --mode steal --threads 20 --suffix .txt --size $sizeMin:$sizeMax $root"
      ;;
    d)
      echo "brevolt-find|$bf -p '*.txt' --from $dayFrom --to $dayTo $root"
      echo "brevolt-find cached|$bf --cache-dir $work/cache -p '*.txt' --from $dayFrom --to $dayTo $root"
      echo "find|find $root -iname '*.txt' ! -xtype d -newermt '$dayBefore' ! -newermt '$dayTo 23:59:59'"
      echo "fd -u|fdfind -u -i -g -t f -t l -t s -t p --changed-within '$dayFrom 00:00:00' --changed-before '$dayAfter' '*.txt' $root"
      echo "bfs|bfs $root -iname '*.txt' ! -xtype d -newermt '${dayBefore/ /T}' ! -newermt '${dayTo}T23:59:59'"
      echo "yardstick 2 shared|$ys --threads 2 --suffix .txt --days $dayFrom:$dayTo $root"
      echo "yardstick 20 steal|$ys --mode steal --threads 20 --suffix .txt --days $dayFrom:$dayTo $root"
      ;;
  esac
}

describe() {
  case "$1" in
    a) echo '(a) "*.txt", case ignored' ;;
    b) echo '(b) every file' ;;
    c) echo "(c) \"*.txt\", size $sizeMin..$sizeMax bytes" ;;
    d) echo "(d) \"*.txt\", modified $dayFrom..$dayTo" ;;
  esac
}

# Runs every command once and compares its set of paths with brevolt-find's.
check_sets() {
  local c=$1 root=$2 i=0
  while IFS='|' read -r name cmd; do
    eval "$cmd" > "$work/out.$i" 2> /dev/null || true
    i=$((i + 1))
  done < <(commands "$c" "$root")
  python3 - "$c" "$work" "$i" <<'PY'
import os, sys
case, work, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
def rows(i):
    with open(f"{work}/out.{i}", "rb") as f:
        return [r for r in f.read().split(b"\n") if r]
ref = rows(0)
refset = set(ref)
notes = []
ok = True
for i in range(1, n):
    other = set(r for r in rows(i) if not os.path.isdir(r))
    diff = refset ^ other
    if case in "cd":
        links = set(p for p in diff if os.path.islink(p))
        diff -= links
        if links:
            notes.append(f"tool {i}: {len(links)} link(s) judged differently")
    if diff:
        ok = False
        notes.append(f"tool {i}: {len(diff)} path(s) differ, e.g. {sorted(diff)[:2]}")
print(f"  rows: {len(ref)}  sets: {'all equal' if ok else 'DIFFER'}" + (f"  ({'; '.join(notes)})" if notes else ""))
PY
}

# Times every command of a case and prints median and ratio. With "cold" as third
# argument only brevolt-find, fd and the stealing yardstick run, each from a dropped cache.
time_case() {
  local c=$1 root=$2 mode=${3:-warm}
  local args=() options=(--warmup 2)
  if [ "$mode" = cold ]; then
    options=(--warmup 0 --prepare "bash -c 'sync; echo 3 > /proc/sys/vm/drop_caches'")
  fi
  while IFS='|' read -r name cmd; do
    if [ "$mode" = cold ] && [ "$name" != brevolt-find ] && [ "$name" != "fd -u" ] && [ "$name" != "yardstick 20 steal" ]; then
      continue
    fi
    args+=(-n "$name" "$cmd")
  done < <(commands "$c" "$root")
  hyperfine -N -i --style none "${options[@]}" --runs "$runs" --export-json "$work/times.json" "${args[@]}" > /dev/null 2>&1
  python3 - "$work/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ref = results[0]["median"]
print(f"  {'tool':<20} {'median ms':>10} {'brevolt/tool':>13}")
for r in results:
    print(f"  {r['command']:<20} {r['median'] * 1000:>10.1f} {ref / r['median']:>13.2f}")
PY
}

roots=()
[ "$withTree" = 1 ] && roots+=("$tree")
[ "$withUsr" = 1 ] && roots+=(/usr)

echo "brevolt-find search comparison, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, warm cache, median of $runs runs"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine skews the ratios)"
for root in "${roots[@]}"; do
  for tool in "$bf" find bfs; do "$tool" "$root" > /dev/null 2>&1 || true; done  # warm the cache
  rm -rf "$work/cache"
  "$bf" --cache-dir "$work/cache" --count "$root" > /dev/null
  echo
  echo "$root  cache file after one search: $(stat -c %s "$work/cache/dircache") bytes"
  for c in a b c d; do
    echo
    echo "$root  $(describe "$c")"
    check_sets "$c" "$root"
    time_case "$c" "$root"
  done
done

if [ "$cold" = 1 ]; then
  if ! sync || ! (echo 3 > /proc/sys/vm/drop_caches) 2> /dev/null; then
    echo; echo "cold cache: cannot drop the page cache here (needs root and a writable /proc/sys)"; exit 0
  fi
  for root in "${roots[@]}"; do
    echo
    echo "$root  $(describe a), cold cache (page cache dropped before every run)"
    runs=$(( runs < 5 ? runs : 5 ))
    time_case a "$root" cold
  done
fi

echo
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
