#!/bin/bash
# Makes the Debian package of a build with cpack, in a temporary directory, and checks
# that it holds every installed file under /usr and nothing elsewhere, and that its
# control fields name the libraries the programs link.
#
#   check_package.sh BUILD_DIR
#
# Exit status: 0 all checks passed, 1 a check failed, 77 a tool the checks need is
# missing (cpack, dpkg-deb, dpkg-shlibdeps).
set -u
source "$(dirname "$0")/installed_files.sh"

build=${1:?usage: check_package.sh BUILD_DIR}
work=$(mktemp -d "${TMPDIR:-/tmp}/brevolt-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Without dpkg-shlibdeps cpack leaves Depends empty instead of failing.
for tool in cpack dpkg-deb dpkg-shlibdeps; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed" >&2
        exit 77
    fi
done

# cpack rewrites the build's install manifest, which uninstalling relies on.
manifest=$build/install_manifest.txt
[ -f "$manifest" ] && cp -p "$manifest" "$work/manifest"
cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1
status=$?
if [ -f "$work/manifest" ]; then cp -p "$work/manifest" "$manifest"; else rm -f "$manifest"; fi
if [ "$status" -ne 0 ]; then
    cat "$work/cpack.log" >&2
    fail "cpack failed"
    exit 1
fi

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$work/out/brevolt_${version}_$(dpkg --print-architecture).deb
if ! [ -f "$deb" ]; then
    fail "no package ${deb##*/}; cpack made: $(cd "$work/out" && echo *.deb)"
    exit 1
fi

gui=$(build_has_gui "$build")
listing=$(dpkg-deb -c "$deb") || fail "dpkg-deb cannot list ${deb##*/}"
# Lines of "mode owner/group size date time ./path"; links add " -> target".
files=$(awk '$1 !~ /^d/ { print substr($6, 2) }' <<<"$listing")
while read -r file; do
    grep -qxF "/usr/$file" <<<"$files" || fail "not in the package: /usr/$file"
done < <(installed_files "$gui")
outside=$(awk '{ print substr($6, 2) }' <<<"$listing" | grep -v '^/usr/' | grep -vx '/')
[ -z "$outside" ] || fail "package installs outside /usr: $outside"
owners=$(awk '$2 != "root/root"' <<<"$listing")
[ -z "$owners" ] || fail "files not owned by root: $owners"
for program in brevolt-find brevolt; do
    mode=$(awk -v path="./usr/bin/$program" '$6 == path { print $1 }' <<<"$listing")
    [ -z "$mode" ] || [ "$mode" = -rwxr-xr-x ] || fail "/usr/bin/$program has mode $mode"
done

field() {
    dpkg-deb -f "$deb" "$1"
}
[ "$(field Package)" = brevolt ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[[ $(field Maintainer) == *"<"*"@"*">" ]] || fail "Maintainer '$(field Maintainer)' has no address"
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "Description has no long text: $description"
depends=$(field Depends)
# The package names alone, one a line, without their version bounds.
depended=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
required=(libc6 libstdc++6)
[ "$gui" = yes ] && required+=(libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6)
for library in "${required[@]}"; do
    grep -qxF "$library" <<<"$depended" || fail "Depends lacks $library: $depends"
done
grep -q '^libgtest' <<<"$depended" && fail "Depends names a build-only library: $depends"
if [ "$gui" = yes ]; then
    recommends=$(field Recommends)
    sed 's/ *([^)]*)//g; s/ *[,|] */\n/g' <<<"$recommends" | grep -qxF xdg-utils ||
        fail "Recommends lacks xdg-utils (Open and Show in folder use xdg-open): $recommends"
fi

# Hardening, as lintian checks it: relocations bound at start (BIND_NOW) and then made
# read-only (GNU_RELRO), and the checked forms of string and memory functions in use.
# A sanitizer build turns the hardening off (the sanitizers replace those functions), so
# its package is no release and is not held to it.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
hardened=yes
[ "$(cache_value BREVOLT_HARDENING)" = OFF ] && hardened=no
for sanitizer in BREVOLT_ASAN BREVOLT_TSAN BREVOLT_FUZZ; do
    [ "$(cache_value "$sanitizer")" = ON ] && hardened=no
done
if [ "$hardened" = no ]; then
    echo "note: a build without hardening; hardening not checked" >&2
elif command -v readelf >/dev/null; then
    dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb cannot unpack ${deb##*/}"
    programs=(brevolt-find)
    [ "$gui" = yes ] && programs+=(brevolt)
    for program in "${programs[@]}"; do
        binary=$work/root/usr/bin/$program
        readelf -d "$binary" | grep -Eq '\(BIND_NOW\)|\(FLAGS\).*\bNOW\b|\(FLAGS_1\).*\bNOW\b' ||
            fail "$program is not linked with -z now"
        readelf -lW "$binary" | grep -q 'GNU_RELRO' || fail "$program has no RELRO segment"
        readelf --dyn-syms -W "$binary" | grep -q '__[a-z0-9_]*_chk\b' ||
            fail "$program calls no fortified function (built without _FORTIFY_SOURCE)"
    done
else
    echo "note: readelf is missing; hardening not checked" >&2
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures package check(s) failed" >&2
    exit 1
fi
echo "package checks passed: ${deb##*/} ($(wc -l <<<"$files") files; window program: $gui)"
