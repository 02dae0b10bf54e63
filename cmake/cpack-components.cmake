# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE): the install components that
# each package holds. Any package not named here holds a plain cmake --install.
set(wavsift_build "${CPACK_WAVSIFT_BINARY_DIR}")
if(CPACK_GENERATOR STREQUAL "TGZ" AND CPACK_WAVSIFT_STATIC_TGZ)
  # The statically linked tool in place of the dynamic one, with the manual page and the docs.
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${wavsift_build};wavsift;static_program;/"
    "${wavsift_build};wavsift;manual;/"
    "${wavsift_build};wavsift;docs;/")
elseif(CPACK_GENERATOR STREQUAL "DEB")
  # Debian's own files in place of the plain manual page.
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${wavsift_build};wavsift;program;/"
    "${wavsift_build};wavsift;docs;/"
    "${wavsift_build};wavsift;debian;/")
elseif(CPACK_GENERATOR STREQUAL "ZIP" AND CPACK_WAVSIFT_WINDOWS_ZIP)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${wavsift_build};wavsift;windows_zip;/")
endif()
