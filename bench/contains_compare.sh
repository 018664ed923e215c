#!/usr/bin/env bash
# contains_compare.sh: brevolt-find --contains next to ripgrep (rg -l -F -i -uu), on the
# same trees in one run, warm cache, median of several runs each.
#
#   bench/contains_compare.sh [--build DIR] [--runs N] [--no-kernel] [--no-usr] [--window]
#
# --window also times the window's own search with "包含文字" on over the kernel tree
# (bench/window_bench contains, offscreen), as a ratio to brevolt-find's time.
#
# Trees: /usr/share (mixed text and binary) and an unpacked linux-source-6.1 (the fixed
# corpus; unpacked into /tmp/brevolt-kernel from Debian's package, which the script asks
# apt-get for if it is missing), whose Documentation/translations/zh_CN is also written
# in GB18030 (iconv) next to the UTF-8 original. Words: ASCII and Chinese, rare and
# common. rg is Debian's ripgrep (apt-get install ripgrep), a peer, not a dependency.
#
# For each case: the median wall time of each tool, brevolt-find's divided by rg's (below
# 1: brevolt-find is faster), both file counts, and the files only one of them lists,
# sorted into the reasons we know: GB18030 or UTF-16 files (rg reads one encoding per
# run), binary decisions (rg looks for a NUL in the first block and then at every match;
# brevolt-find counts text before the first NUL), and the rest, listed for a look.
# Also the largest resident size of brevolt-find and rg over the kernel tree.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build"
runs=5
withKernel=1
withUsr=1
withWindow=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --no-kernel) withKernel=0; shift ;;
    --no-usr) withUsr=0; shift ;;
    --window) withWindow=1; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
command -v rg > /dev/null || { echo "missing: rg (apt-get install ripgrep)" >&2; exit 1; }
bf="$build/brevolt-find"
[ -x "$bf" ] || { echo "missing: $bf (cmake --build $build --target brevolt-find)" >&2; exit 1; }

kernel=/tmp/brevolt-kernel
if [ "$withKernel" = 1 ] && [ ! -e "$kernel/.complete" ]; then
  tarball=$(ls /usr/src/linux-source-6.1*.tar.xz 2>/dev/null | head -1 || true)
  if [ -z "$tarball" ]; then
    apt-get install -y --no-install-recommends linux-source-6.1 > /dev/null
    tarball=$(ls /usr/src/linux-source-6.1*.tar.xz | head -1)
  fi
  rm -rf "$kernel" && mkdir -p "$kernel"
  tar -xJf "$tarball" -C "$kernel" --strip-components=1
  # The Chinese documentation once more, in GB18030, as many of our users' files are.
  zh="$kernel/Documentation/translations/zh_CN"
  find "$zh" -type f -name '*.rst' | while read -r f; do
    iconv -f UTF-8 -t GB18030 "$f" > "${f%.rst}.gb18030.rst" 2> /dev/null || rm -f "${f%.rst}.gb18030.rst"
  done
  touch "$kernel/.complete"
fi

work=$(mktemp -d /tmp/brevolt-contains-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Median wall time in milliseconds of "$@", output discarded.
median_ms() {
  local times=()
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" > /dev/null 2>&1 || true
    t1=$(date +%s%N)
    times+=($(((t1 - t0) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

# Largest resident size in MiB of "$@".
max_rss_mib() {
  /usr/bin/time -f '%M' "$@" 2>&1 > /dev/null | tail -1 | awk '{printf "%.1f", $1 / 1024}'
}

explain() {  # explain ONLY_IN_FILE: counts by reason
  local gb=0 u16=0 bin=0 other=0 f
  while IFS= read -r f; do
    [ -n "$f" ] || continue
    if head -c 2 "$f" 2>/dev/null | od -An -tx1 | grep -qE 'ff fe|fe ff'; then u16=$((u16 + 1))
    elif [[ "$f" == *.gb18030.* ]] || ! iconv -f UTF-8 -t UTF-8 "$f" > /dev/null 2>&1; then
      if grep -qaP '\x00' "$f" 2>/dev/null; then bin=$((bin + 1)); else gb=$((gb + 1)); fi
    elif grep -qaP '\x00' "$f" 2>/dev/null; then bin=$((bin + 1))
    else other=$((other + 1)); echo "      other: $f" >&2
    fi
  done < "$1"
  echo "not-UTF-8 text $gb, UTF-16 $u16, binary $bin, other $other"
}

run_case() {  # run_case LABEL ROOT WORD
  local label=$1 root=$2 word=$3
  "$bf" --contains "$word" "$root" 2> /dev/null | sort > "$work/bf" || true
  rg -l -F -i -uu -- "$word" "$root" 2> /dev/null | sort > "$work/rg" || true
  local tb tr
  tb=$(median_ms "$bf" --contains "$word" "$root")
  tr=$(median_ms rg -l -F -i -uu -- "$word" "$root")
  comm -23 "$work/bf" "$work/rg" > "$work/only-bf"
  comm -13 "$work/bf" "$work/rg" > "$work/only-rg"
  printf '%-10s %-8s | bf %6s ms  rg %6s ms  ratio %5s | files bf %6s rg %6s\n' "$label" "$word" "$tb" "$tr" \
    "$(awk -v a="$tb" -v b="$tr" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" \
    "$(wc -l < "$work/bf")" "$(wc -l < "$work/rg")"
  echo "    only brevolt-find $(wc -l < "$work/only-bf"): $(explain "$work/only-bf")"
  echo "    only rg           $(wc -l < "$work/only-rg"): $(explain "$work/only-rg")"
}

echo "brevolt-find $("$bf" --version | cut -d' ' -f2), $(rg --version | head -1), $runs runs each, warm cache"
if [ "$withUsr" = 1 ]; then
  for w in error fnord 错误 项目预算; do run_case /usr/share /usr/share "$w"; done
fi
# The window's search as window_bench prints it: its milliseconds.
window_ms() {
  QT_QPA_PLATFORM=offscreen "$build/bench/window_bench" contains "$1" "$2" 2> /dev/null | sed -n 's/^window contains search: \([0-9]*\) ms.*/\1/p'
}

window_case() {  # window_case ROOT WORD
  local times=() tb
  for _ in $(seq "$runs"); do times+=($(window_ms "$1" "$2")); done
  tb=$(median_ms "$bf" --contains "$2" "$1")
  local tw
  tw=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  printf '  window   %-8s | window %6s ms  bf %6s ms  ratio %5s\n' "$2" "$tw" "$tb" \
    "$(awk -v a="$tw" -v b="$tb" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
}

if [ "$withKernel" = 1 ]; then
  for w in error fnord 错误 内存屏障; do run_case kernel "$kernel" "$w"; done
  if [ "$withWindow" = 1 ]; then
    [ -x "$build/bench/window_bench" ] || { echo "missing: $build/bench/window_bench" >&2; exit 1; }
    for w in error 错误; do window_case "$kernel" "$w"; done
  fi
  echo "memory over the kernel tree (largest resident size): brevolt-find $(max_rss_mib "$bf" --contains error "$kernel") MiB," \
    "rg $(max_rss_mib rg -l -F -i -uu error "$kernel") MiB"
fi
