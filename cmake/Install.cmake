# Desktop integration of the window program and the documentation of both programs.
# The programs themselves are installed where they are defined.
include(GNUInstallDirs)

set(BREVOLT_DATA_DIR ${CMAKE_CURRENT_LIST_DIR}/../data)
set(BREVOLT_APP_ID io.github.brevolt.Brevolt)

# Debian wants manual pages and the changelog compressed, without a time stamp, at the
# highest level. brevolt_gzip(source output) makes output, in the build directory.
find_program(BREVOLT_GZIP gzip REQUIRED)
add_custom_target(brevolt_compressed_docs ALL)
function(brevolt_gzip source output)
  string(REGEX REPLACE "\\.gz$" "" plain ${output})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${BREVOLT_GZIP} -9nf ${plain}
    DEPENDS ${source}
    VERBATIM)
  target_sources(brevolt_compressed_docs PRIVATE ${output})
endfunction()
set(BREVOLT_DOC_BUILD_DIR ${CMAKE_BINARY_DIR}/doc)

brevolt_gzip(${BREVOLT_DATA_DIR}/brevolt-find.1 ${BREVOLT_DOC_BUILD_DIR}/brevolt-find.1.gz)
install(FILES ${BREVOLT_DOC_BUILD_DIR}/brevolt-find.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${BREVOLT_DATA_DIR}/brevolt-find.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME brevolt-find)

brevolt_gzip(${BREVOLT_DATA_DIR}/changelog ${BREVOLT_DOC_BUILD_DIR}/changelog.gz)
install(FILES ${BREVOLT_DATA_DIR}/copyright ${BREVOLT_DOC_BUILD_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Without the window program a menu entry would start nothing.
if(BREVOLT_GUI)
  brevolt_gzip(${BREVOLT_DATA_DIR}/brevolt.1 ${BREVOLT_DOC_BUILD_DIR}/brevolt.1.gz)
  install(FILES ${BREVOLT_DOC_BUILD_DIR}/brevolt.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${BREVOLT_DATA_DIR}/${BREVOLT_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${BREVOLT_DATA_DIR}/${BREVOLT_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 128 64 48 32 16)
    install(FILES ${BREVOLT_DATA_DIR}/icons/brevolt-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME brevolt.png)
  endforeach()
  install(FILES ${BREVOLT_DATA_DIR}/icons/brevolt.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # "Search here with Brevolt" on a folder, through each file manager's own actions;
  # the application entry claims no folder type, so folders keep opening in the file manager.
  install(FILES ${BREVOLT_DATA_DIR}/file-managers/brevolt-search-here.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus)
  install(FILES
    ${BREVOLT_DATA_DIR}/file-managers/brevolt-search-folder.nemo_action
    ${BREVOLT_DATA_DIR}/file-managers/brevolt-search-here.nemo_action
    DESTINATION ${CMAKE_INSTALL_DATADIR}/nemo/actions)
endif()
