# The Windows program's resources (packaging/windows/velmora.rc.in): the
# icon, the VERSIONINFO with the project's version, and the application
# manifest (packaging/windows/velmora.exe.manifest). windres compiles them.
# VELMORA_MANIFEST names the filled-in manifest for other programs to embed.
string(REPLACE "." ";" version_parts "${PROJECT_VERSION}")
list(LENGTH version_parts version_length)
while(version_length LESS 4)
  list(APPEND version_parts 0)
  math(EXPR version_length "${version_length} + 1")
endwhile()
string(REPLACE ";" "," VELMORA_VERSION_COMMAS "${version_parts}")
string(REPLACE ";" "." VELMORA_VERSION_QUAD "${version_parts}")

set(VELMORA_MANIFEST ${CMAKE_BINARY_DIR}/velmora.exe.manifest)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/velmora.exe.manifest ${VELMORA_MANIFEST} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/velmora.rc.in ${CMAKE_BINARY_DIR}/velmora.rc @ONLY)

# Gives `target` the program's resources.
function(velmora_add_windows_resources target)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/velmora.rc)
  # windres reads the icon and the manifest, which CMake's scan of the .rc
  # does not see.
  set_source_files_properties(${CMAKE_BINARY_DIR}/velmora.rc PROPERTIES
    OBJECT_DEPENDS "${VELMORA_ICON_ICO};${VELMORA_MANIFEST}")
  add_dependencies(${target} velmora_icons)
  # The manifest is the .rc's; MSVC's linker would add one of its own.
  if(MSVC)
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  endif()
endfunction()
