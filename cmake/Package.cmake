# The Debian package: `cpack -G DEB` (or `--target package`) in a build directory makes
# brevolt_<version>_<arch>.deb from the install rules, under /usr (its default prefix).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brevolt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Brevolt developers")
set(CPACK_PACKAGE_CONTACT "Brevolt Developer <dev@brevolt.invalid>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://brevolt.example.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop file search by name, size, attributes and date")
# Lines of at most 80 characters, as Debian wants them; cpack indents them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Brevolt walks chosen directories, or every mounted volume, and lists each file"
  "whose name matches a wildcard such as *.txt;*.md, optionally narrowed by size,"
  "attributes and a date window. The result list holds millions of paths; it can"
  "be filtered again, sorted, exported and imported, and each row opened, shown in"
  "its folder, copied or moved."
  ""
  "This package holds the search window (brevolt) and its command-line twin"
  "(brevolt-find), which runs the same engine for scripts.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: the libraries the programs actually link, with the versions they need.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own Chinese texts for the standard buttons, a font that draws the window's Chinese,
# and xdg-open, through which the window opens a file or its folder.
if(BREVOLT_GUI)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-translations-l10n, fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei, xdg-utils")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# `--target package_source`: the checkout without build trees, benchmark output or history.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git$" "/\\.git/" "/build[^/]*/" "/bench/out/")

include(CPack)
