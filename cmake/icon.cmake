# Velmora's icon, drawn at build time from packaging/icons/velmora.svg by
# packaging/icons/make-icons.sh (rsvg-convert, icotool): one PNG file per
# size for the window's Qt resource and the desktop's icon theme, and
# velmora.ico for the Windows program. Target velmora_icons makes them.
set(VELMORA_ICON_SIZES 16 24 32 48 64 256)
set(VELMORA_ICON_SVG ${CMAKE_SOURCE_DIR}/packaging/icons/velmora.svg)
set(VELMORA_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(VELMORA_ICON_ICO ${VELMORA_ICON_DIR}/velmora.ico)
set(VELMORA_ICON_PNGS "")
foreach(size IN LISTS VELMORA_ICON_SIZES)
  list(APPEND VELMORA_ICON_PNGS ${VELMORA_ICON_DIR}/velmora-${size}.png)
endforeach()

add_custom_command(
  OUTPUT ${VELMORA_ICON_PNGS} ${VELMORA_ICON_ICO}
  COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/icons/make-icons.sh
          ${VELMORA_ICON_SVG} ${VELMORA_ICON_DIR} ${VELMORA_ICON_SIZES}
  DEPENDS ${VELMORA_ICON_SVG} ${CMAKE_SOURCE_DIR}/packaging/icons/make-icons.sh
  COMMENT "Drawing the icon at ${VELMORA_ICON_SIZES} px"
  VERBATIM)
add_custom_target(velmora_icons DEPENDS ${VELMORA_ICON_PNGS} ${VELMORA_ICON_ICO})
