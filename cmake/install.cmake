# cmake --install (make install): the program under CMAKE_INSTALL_PREFIX
# (/usr/local unless told otherwise) and, on Linux, its desktop entry and its
# icon in the hicolor theme, so that the desktop's menu lists it. The entry
# starts "velmora" from the PATH.
include(GNUInstallDirs)
install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/velmora.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  set(theme ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  foreach(size IN LISTS VELMORA_ICON_SIZES)
    install(FILES ${VELMORA_ICON_DIR}/velmora-${size}.png
            DESTINATION ${theme}/${size}x${size}/apps RENAME velmora.png)
  endforeach()
  install(FILES ${VELMORA_ICON_SVG} DESTINATION ${theme}/scalable/apps)
endif()
