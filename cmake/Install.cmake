# Desktop integration of the window program and the documentation of brevolt-find.
# The programs themselves are installed where they are defined.
include(GNUInstallDirs)

set(BREVOLT_DATA_DIR ${CMAKE_CURRENT_LIST_DIR}/../data)

install(FILES ${BREVOLT_DATA_DIR}/brevolt-find.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${BREVOLT_DATA_DIR}/brevolt-find.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME brevolt-find)

# Without the window program a menu entry would start nothing.
if(BREVOLT_GUI)
  install(FILES ${BREVOLT_DATA_DIR}/brevolt.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 128 64 48 32 16)
    install(FILES ${BREVOLT_DATA_DIR}/icons/brevolt-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME brevolt.png)
  endforeach()
endif()
