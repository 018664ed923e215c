# Sourced by the install and package checks: what an installation holds.

# Prints, one a line, every file an installation holds, relative to its prefix.
# $1: yes when the window program is built (BREVOLT_GUI), else no.
installed_files() {
    printf '%s\n' \
        bin/brevolt-find \
        share/man/man1/brevolt-find.1.gz \
        share/bash-completion/completions/brevolt-find \
        share/doc/brevolt/copyright \
        share/doc/brevolt/changelog.gz
    [ "$1" = yes ] || return 0
    printf '%s\n' \
        bin/brevolt \
        share/man/man1/brevolt.1.gz \
        share/applications/io.github.brevolt.Brevolt.desktop \
        share/metainfo/io.github.brevolt.Brevolt.metainfo.xml \
        share/icons/hicolor/scalable/apps/brevolt.svg \
        share/kio/servicemenus/brevolt-search-here.desktop \
        share/nemo/actions/brevolt-search-folder.nemo_action \
        share/nemo/actions/brevolt-search-here.nemo_action
    local size
    for size in "${icon_sizes[@]}"; do
        echo "share/icons/hicolor/${size}x${size}/apps/brevolt.png"
    done
}

# The sizes of the PNG icons.
icon_sizes=(128 64 48 32 16)

# yes when the build in directory $1 has the window program, else no.
build_has_gui() {
    if grep -q '^BREVOLT_GUI:BOOL=ON$' "$1/CMakeCache.txt"; then echo yes; else echo no; fi
}
