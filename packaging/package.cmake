# SPDX-License-Identifier: GPL-3.0-or-later
# What an installation holds besides the binary, and the Debian package built
# from it by CPack (`make deb`).
#
# CPack rather than a debian/ folder for dpkg-buildpackage: the package comes
# from the same install rules as `cmake --install`, builds in the build folder
# from the configured tree (no debhelper, no build in the parent folder), and
# dpkg-shlibdeps still computes the library dependencies.

set(ORVATUNE_APPSTREAM_ID org.example.orvatune)

# One version everywhere: the changelog's newest entry and the metainfo's newest
# release follow the project's.
file(READ ${CMAKE_SOURCE_DIR}/packaging/changelog changelog)
file(READ ${CMAKE_SOURCE_DIR}/resources/orvatune.metainfo.xml metainfo)
string(REGEX MATCH "^orvatune \\(([^)]+)\\)" _ "${changelog}")
set(changelog_version ${CMAKE_MATCH_1})
string(REGEX MATCH "<release version=\"([^\"]+)\"" _ "${metainfo}")
if(NOT changelog_version STREQUAL PROJECT_VERSION OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "version ${PROJECT_VERSION}: packaging/changelog says ${changelog_version}, "
                      "the metainfo ${CMAKE_MATCH_1}")
endif()

# Debian wants the man page and the changelog compressed, reproducibly.
find_program(GZIP gzip REQUIRED)
set(packaging_dir ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${packaging_dir})
foreach(pair "docs/orvatune.1;orvatune.1.gz" "packaging/changelog;changelog.gz")
  list(GET pair 0 source)
  list(GET pair 1 compressed)
  add_custom_command(OUTPUT ${packaging_dir}/${compressed}
                     COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/${source} > ${packaging_dir}/${compressed}
                     DEPENDS ${CMAKE_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND compressed_files ${packaging_dir}/${compressed})
endforeach()
add_custom_target(orvatune_docs ALL DEPENDS ${compressed_files})

# What the package holds, and only that: `make deb` builds this target, not the
# tests and benchmarks. CPack's install step then builds nothing more (it would
# build every target first).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
add_custom_target(orvatune_packaged)
add_dependencies(orvatune_packaged orvatune orvatune-engine orvatune-sdl orvatune-decoder orvatune_docs)

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/orvatune)
install(FILES resources/orvatune.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/icons/orvatune.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES resources/orvatune.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME ${ORVATUNE_APPSTREAM_ID}.metainfo.xml)
install(FILES ${packaging_dir}/orvatune.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${packaging_dir}/changelog.gz DESTINATION ${doc_dir})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME orvatune)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvatune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Orvatune developers <orvatune@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small music player with playlists of MP3 and WAV files")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Orvatune is a single-window desktop music player. You keep named playlists,\n"
    "fill them with MP3 and WAV files, and play the songs of the playlist on show:\n"
    "Play, Pause, Stop, Next and Previous, and on to the next song by itself at\n"
    "the end of each one. Each playlist is a plain-text file. There are no settings.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/stripcomment.cmake)
set(CPACK_ORVATUNE_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE ORVATUNE_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ORVATUNE_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://example.org/orvatune)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so shlibdeps cannot see them: the platform plugins (xcb).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The fonts the window's fonts are mapped to.
# Qt's own texts (the file dialog, the message boxes' buttons) in the user's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, fonts-comic-neue, qt6-translations-l10n")
include(CPack)
