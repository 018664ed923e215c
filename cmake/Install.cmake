# Desktop integration of the window program and the documentation of both programs.
# The programs themselves are installed where they are defined.
include(GNUInstallDirs)

set(BREVOLT_DATA_DIR ${CMAKE_CURRENT_LIST_DIR}/../data)
set(BREVOLT_APP_ID io.github.brevolt.Brevolt)

install(FILES ${BREVOLT_DATA_DIR}/brevolt-find.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${BREVOLT_DATA_DIR}/brevolt-find.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME brevolt-find)

# Debian wants the changelog compressed, without a time stamp, at the highest level.
find_program(BREVOLT_GZIP gzip REQUIRED)
set(BREVOLT_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog)
add_custom_command(OUTPUT ${BREVOLT_CHANGELOG}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${BREVOLT_DATA_DIR}/changelog ${BREVOLT_CHANGELOG}
  COMMAND ${BREVOLT_GZIP} -9nf ${BREVOLT_CHANGELOG}
  DEPENDS ${BREVOLT_DATA_DIR}/changelog
  VERBATIM)
add_custom_target(brevolt_changelog ALL DEPENDS ${BREVOLT_CHANGELOG}.gz)
install(FILES ${BREVOLT_DATA_DIR}/copyright ${BREVOLT_CHANGELOG}.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Without the window program a menu entry would start nothing.
if(BREVOLT_GUI)
  install(FILES ${BREVOLT_DATA_DIR}/brevolt.1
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
