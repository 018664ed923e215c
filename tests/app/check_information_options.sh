#!/bin/bash
# The window program answers --help and --version without a display, and still opens its
# window for a directory argument.
# Usage: check_information_options.sh BREVOLT_BINARY
set -u
brevolt=$1
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# No display of any kind: a platform plugin started here would abort the program.
headless() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$brevolt" "$@"; }

for option in --version --help -h; do
  out=$(headless "$option" 2>/tmp/brevolt-info-err.$$)
  status=$?
  err=$(cat /tmp/brevolt-info-err.$$)
  [[ $status -eq 0 ]] || fail "$option exits $status (stderr: $err)"
  [[ -z $err ]] || fail "$option writes to stderr: $err"
  case $option in
    --version) [[ $out =~ ^brevolt\ [0-9]+\.[0-9]+ ]] || fail "--version prints \"$out\"" ;;
    *) [[ $out == *--version* && $out == *DIRECTORY* ]] || fail "$option prints \"$out\"" ;;
  esac
done
rm -f /tmp/brevolt-info-err.$$

# Output that cannot be written is a failure, not a silent success.
if [[ -w /dev/full ]]; then
  headless --version >/dev/full 2>/dev/null && fail "--version into a full disk exits 0"
fi

# A directory argument still starts the window, which runs until it is closed.
dir=$(mktemp -d)
QT_QPA_PLATFORM=offscreen timeout 3 "$brevolt" "$dir" >/dev/null 2>&1
status=$?
rmdir "$dir"
[[ $status -eq 124 ]] || fail "with a directory argument the window ended with status $status"

if ((failures > 0)); then exit 1; fi
echo "ok"
