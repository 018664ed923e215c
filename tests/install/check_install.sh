#!/bin/bash
# Installs a build into a staging directory (DESTDIR, prefix /usr/local) and checks that
# every installed file lands where desktops and tools look for it and is well formed.
#
#   check_install.sh BUILD_DIR
#
# Exit status: 0 all checks passed, 1 a check failed, 77 a tool the checks need is
# missing (desktop-file-validate, man).
set -u

build=${1:?usage: check_install.sh BUILD_DIR}
prefix=/usr/local
stage=$(mktemp -d "${TMPDIR:-/tmp}/brevolt-install-XXXXXX")
trap 'rm -rf "$stage"' EXIT
root=$stage$prefix
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for tool in cmake man desktop-file-validate; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed" >&2
        exit 77
    fi
done

if ! DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$stage.log" 2>&1; then
    cat "$stage.log" >&2
    rm -f "$stage.log"
    fail "cmake --install failed"
    exit 1
fi
rm -f "$stage.log"

gui=no
grep -q '^BREVOLT_GUI:BOOL=ON$' "$build/CMakeCache.txt" && gui=yes

expected=(
    bin/brevolt-find
    share/man/man1/brevolt-find.1
    share/bash-completion/completions/brevolt-find
)
icon_sizes=(128 64 48 32 16)
if [ "$gui" = yes ]; then
    expected+=(bin/brevolt share/applications/brevolt.desktop)
    for size in "${icon_sizes[@]}"; do
        expected+=("share/icons/hicolor/${size}x${size}/apps/brevolt.png")
    done
fi
for file in "${expected[@]}"; do
    [ -f "$root/$file" ] || fail "not installed: $prefix/$file"
done
for program in bin/brevolt-find bin/brevolt; do
    [ -f "$root/$program" ] && ! [ -x "$root/$program" ] && fail "not executable: $prefix/$program"
done

# The width and height of a PNG stand at bytes 16..23 of its header.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'
}
if [ "$gui" = yes ]; then
    for size in "${icon_sizes[@]}"; do
        icon=$root/share/icons/hicolor/${size}x${size}/apps/brevolt.png
        [ -f "$icon" ] || continue
        actual=$(png_size "$icon")
        [ "$actual" = "${size}x${size}" ] || fail "icon ${size}x${size} is $actual"
    done
    desktop=$root/share/applications/brevolt.desktop
    if [ -f "$desktop" ]; then
        report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate refused the entry"
        [ -z "$report" ] || fail "desktop-file-validate: $report"
        grep -q '^Exec=brevolt %f$' "$desktop" || fail "desktop entry does not start brevolt with a folder"
    fi
fi

if [ -x "$root/bin/brevolt-find" ]; then
    help=$("$root/bin/brevolt-find" --help 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "brevolt-find --help exited with $status"
    case $help in
        "Usage: brevolt-find"*) ;;
        *) fail "brevolt-find --help printed no usage: $help" ;;
    esac
fi

page=$root/share/man/man1/brevolt-find.1
if [ -f "$page" ]; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man page warnings: $warnings"
    rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
    for section in NAME SYNOPSIS OPTIONS "EXIT STATUS" EXAMPLES; do
        grep -q "^$section\$" <<<"$rendered" || fail "man page lacks the section $section"
    done
    # Every option of the program's own help is documented.
    for option in $(grep -oE -- '--[a-z][a-z0-9-]*' <<<"${help:-}" | sort -u); do
        grep -qF -- "$option" <<<"$rendered" || fail "man page does not mention $option"
    done
fi

completion=$root/share/bash-completion/completions/brevolt-find
if [ -f "$completion" ]; then
    bash -n "$completion" || fail "completion script does not parse"
    if [ -f /usr/share/bash-completion/bash_completion ]; then
        registered=$(bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"; complete -p brevolt-find' _ "$completion" 2>&1)
        [[ $registered == *"-F _brevolt_find"* ]] || fail "completion not registered: $registered"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures install check(s) failed" >&2
    exit 1
fi
echo "install checks passed (window program: $gui)"
