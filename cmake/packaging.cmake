# Packages, made by `cmake --build BUILD --target package` (or `cpack` in BUILD):
#   Linux:   wavsift-VERSION-Linux-ARCH.tar.gz    bin/wavsift (linked statically),
#                                                 share/man/man1/wavsift.1 and
#                                                 share/doc/wavsift/ (README.md, LICENSE)
#            wavsift_VERSION_amd64.deb            bin/wavsift linked dynamically, below /usr in
#                                                 Debian's layout: the manual page gzipped, a
#                                                 copyright file and a changelog beside the
#                                                 README and the licence (native builds only)
#   Windows: wavsift-VERSION-win64.zip            wavsift.exe, README.md, LICENSE and the manual
#                                                 page as text (wavsift.txt), side by side
# The tar.gz holds what cmake --install installs, with the static tool in place of the dynamic
# one. The static tool and the Debian and Windows additions are install components of their
# own, left out of a plain cmake --install; cpack-components.cmake tells each generator which
# components it packs.

set(CPACK_PACKAGE_NAME wavsift)
set(CPACK_PACKAGE_VENDOR "the wavsift authors")
set(CPACK_PACKAGE_CONTACT "the wavsift authors <maintainers@users.noreply.c-seed-ce6a78a5.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extract the wave sounds of a Wii sound archive as WAV files")
# Debian shows these lines as they are: kept under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION [[
wavsift reads a Nintendo Wii sound archive (.brsar), prints a report of its
structure (header, chunk table, names, INFO tables and one line per sound)
and writes every mono GC ADPCM wave sound it holds as a 16-bit PCM WAV file
PLAYER/GROUP/SOUND.wav below the current directory.

Sequences, waves in another format and waves with more than one channel are
passed over with a note. The tool has no options and writes nothing outside
the current directory.]])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)

# The archives unpack into the directory they are unpacked in: bin/, share/ (or wavsift.exe and
# its files) at the top, so that the tar.gz can be unpacked straight into a prefix.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # CPACK_SYSTEM_NAME is win64 by default here.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_WAVSIFT_WINDOWS_ZIP ON)
  install(TARGETS wavsift RUNTIME DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
  install(FILES README.md LICENSE DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
  # The manual page as text with CR LF line ends, for Notepad, when groff is there. Only the
  # Windows build renders it.
  find_program(WAVSIFT_GROFF groff)
  if(WAVSIFT_GROFF)
    add_custom_command(
      OUTPUT ${PROJECT_BINARY_DIR}/wavsift.txt
      COMMAND ${CMAKE_COMMAND} -DGROFF=${WAVSIFT_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/docs/wavsift.1
              -DOUT=${PROJECT_BINARY_DIR}/wavsift.txt -P ${CMAKE_CURRENT_LIST_DIR}/text-page.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/wavsift.1 ${CMAKE_CURRENT_LIST_DIR}/text-page.cmake
      COMMENT "Rendering the manual page as text")
    add_custom_target(wavsift_text_page ALL DEPENDS ${PROJECT_BINARY_DIR}/wavsift.txt)
    install(FILES ${PROJECT_BINARY_DIR}/wavsift.txt DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
  else()
    message(STATUS "groff not found: the zip package goes without wavsift.txt")
  endif()
else()
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_GENERATOR TGZ)
  if(TARGET wavsift_static)
    set(CPACK_WAVSIFT_STATIC_TGZ ON)
  endif()
  # The .deb's dependencies are computed by dpkg-shlibdeps (dpkg-dev), which Debian and its
  # derivatives have. A cross build makes the tar.gz only: the .deb is the build machine's.
  find_program(WAVSIFT_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(CMAKE_CROSSCOMPILING)
    message(STATUS "cross build: the package target makes the tar.gz only")
  elseif(WAVSIFT_DPKG_SHLIBDEPS)
    list(APPEND CPACK_GENERATOR DEB)
  else()
    message(STATUS "dpkg-shlibdeps not found: the package target makes no .deb")
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Debian's files: made at install time by debian-docs.cmake, so that a build makes none.
  install(CODE "
    set(WAVSIFT_SOURCE_DIR [[${PROJECT_SOURCE_DIR}]])
    set(WAVSIFT_VERSION [[${PROJECT_VERSION}]])
    set(WAVSIFT_MANDIR [[${CMAKE_INSTALL_MANDIR}]])
    set(WAVSIFT_DOCDIR [[${CMAKE_INSTALL_DOCDIR}]])"
    COMPONENT debian EXCLUDE_FROM_ALL)
  install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/debian-docs.cmake COMPONENT debian EXCLUDE_FROM_ALL)
endif()

# `--target package_source`: the source tree without what .gitignore leaves out.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build/" "/build-[^/]*/" "/demo-out/" "/web/node_modules/")

set(CPACK_WAVSIFT_BINARY_DIR ${PROJECT_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-components.cmake)
include(CPack)
