#!/bin/bash
# Installs a build into a staging directory (DESTDIR, prefix /usr/local) and checks that
# every installed file lands where desktops and tools look for it and is well formed.
#
#   check_install.sh BUILD_DIR
#
# Exit status: 0 all checks passed, 1 a check failed, 77 a tool the checks need is
# missing (desktop-file-validate, appstreamcli, man).
set -u
source "$(dirname "$0")/installed_files.sh"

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

for tool in cmake man desktop-file-validate appstreamcli; do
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

gui=$(build_has_gui "$build")
mapfile -t expected < <(installed_files "$gui")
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
    svg=$root/share/icons/hicolor/scalable/apps/brevolt.svg
    if [ -f "$svg" ]; then
        grep -q '<svg[^>]* viewBox="0 0 \([0-9]*\) \1"' "$svg" || fail "scalable icon is not a square SVG picture"
    fi
    desktop=$root/share/applications/io.github.brevolt.Brevolt.desktop
    if [ -f "$desktop" ]; then
        report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate refused the entry"
        [ -z "$report" ] || fail "desktop-file-validate: $report"
        grep -q '^Exec=brevolt %f$' "$desktop" || fail "desktop entry does not start brevolt with a folder"
    fi
    metainfo=$root/share/metainfo/io.github.brevolt.Brevolt.metainfo.xml
    if [ -f "$metainfo" ]; then
        report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli refused the metainfo: $report"
        launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
        [ -f "$root/share/applications/$launchable" ] || fail "metainfo launches '$launchable', which is not installed"
        for binary in $(sed -n 's|.*<binary>\(.*\)</binary>.*|\1|p' "$metainfo"); do
            [ -x "$root/bin/$binary" ] || fail "metainfo provides '$binary', which is not installed"
        done
    fi
fi

# The value of a key in a group of a desktop-style key file (its first such line), else nothing.
#   key_value FILE GROUP KEY
key_value() {
    awk -v group="[$2]" -v key="$3" '
        /^\[/ { inside = ($0 == group); next }
        inside && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }
    ' "$1"
}

# An Exec line that starts an installed program with exactly one of the given field codes
# (the folder), and nothing else.
#   check_exec FILE GROUP CODE...
check_exec() {
    local file=$1 group=$2 command words code
    shift 2
    command=$(key_value "$file" "$group" Exec)
    read -ra words <<<"$command"
    if [ "${#words[@]}" -ne 2 ]; then
        fail "${file#"$stage"}: Exec '$command' is not a program and one folder"
        return
    fi
    [ -x "$root/bin/${words[0]}" ] || fail "${file#"$stage"}: Exec starts '${words[0]}', which is not installed"
    for code in "$@"; do
        [ "${words[1]}" = "$code" ] && return
    done
    fail "${file#"$stage"}: Exec '$command' does not pass the folder as $*"
}

if [ "$gui" = yes ]; then
    # Folders keep opening in the file manager: no application entry claims them.
    for entry in "$root"/share/applications/*.desktop; do
        grep -q '^MimeType=.*inode/directory' "$entry" && fail "${entry#"$stage"} claims to open folders"
    done
    # A Dolphin service menu; %u would hand the program a URL, %F several folders.
    menu=$root/share/kio/servicemenus/brevolt-search-here.desktop
    if [ -f "$menu" ]; then
        [ "$(key_value "$menu" "Desktop Entry" Type)" = Service ] || fail "service menu is not of type Service"
        [[ ";$(key_value "$menu" "Desktop Entry" MimeType)" == *";inode/directory;"* ]] ||
            fail "service menu is not offered on folders"
        IFS=';' read -ra ids <<<"$(key_value "$menu" "Desktop Entry" Actions)"
        [ "${#ids[@]}" -gt 0 ] || fail "service menu names no action"
        for id in "${ids[@]}"; do
            [ -n "$(key_value "$menu" "Desktop Action $id" Name)" ] || fail "service menu action '$id' has no name"
            check_exec "$menu" "Desktop Action $id" %f
        done
    fi
    # Nemo actions: one on a selected folder (%F, its path), one on the folder's background
    # (%P, the folder shown); quoted, so that a folder with blanks stays one argument.
    nemo_actions=0
    for action in "$root"/share/nemo/actions/brevolt-*.nemo_action; do
        [ -f "$action" ] || continue
        nemo_actions=$((nemo_actions + 1))
        [ -n "$(key_value "$action" "Nemo Action" Name)" ] || fail "${action#"$stage"} has no name"
        [ "$(key_value "$action" "Nemo Action" Quote)" = double ] || fail "${action#"$stage"} does not quote the folder"
        selection=$(key_value "$action" "Nemo Action" Selection)
        case $selection in
            s)
                check_exec "$action" "Nemo Action" %F
                [ "$(key_value "$action" "Nemo Action" Extensions)" = "dir;" ] ||
                    fail "${action#"$stage"} is offered on more than folders"
                ;;
            none) check_exec "$action" "Nemo Action" %P ;;
            *) fail "${action#"$stage"}: selection '$selection' can pass several files" ;;
        esac
    done
    [ "$nemo_actions" -eq 2 ] || fail "$nemo_actions Nemo actions installed, not 2"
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

for page in "$root"/share/man/man1/*.1.gz; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man page ${page##*/} warnings: $warnings"
done
page=$root/share/man/man1/brevolt-find.1.gz
if [ -f "$page" ]; then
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
