# Installation as a desktop program (binary, launcher, AppStream metadata, man page,
# hicolor icons) and a Debian package of it: cpack -G DEB.
include(GNUInstallDirs)

# What a distributor sets (cmake -D...): each is written here and nowhere else.
set(VANTRO_APPSTREAM_ID org.example.vantro CACHE STRING
    "AppStream id, a reverse domain name; the metainfo file is installed under it")
set(VANTRO_HOMEPAGE https://example.org/vantro CACHE STRING "Project homepage, for AppStream and the package")
set(VANTRO_SCREENSHOT_URL https://example.org/vantro/docs/appstream-screenshot.png CACHE STRING
    "Where docs/appstream-screenshot.png is published, for AppStream")
set(VANTRO_MAINTAINER "vantro developers <vantro@example.org>" CACHE STRING
    "Maintainer of the Debian package, also named in its changelog")
set(VANTRO_DEVELOPER "vantro developers")
# The release of PROJECT_VERSION, for the man page, AppStream and the changelog.
set(VANTRO_RELEASE_DATE 2026-12-22)

find_program(DATE date REQUIRED)
execute_process(COMMAND ${DATE} -u -d "${VANTRO_RELEASE_DATE}" +%s
                OUTPUT_VARIABLE VANTRO_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${DATE} -u -R -d "${VANTRO_RELEASE_DATE}"
                OUTPUT_VARIABLE VANTRO_RELEASE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(resources/vantro.metainfo.xml ${PROJECT_BINARY_DIR}/metainfo/${VANTRO_APPSTREAM_ID}.metainfo.xml @ONLY)

find_program(SCDOC scdoc REQUIRED)  # Debian package scdoc
find_program(GZIP gzip REQUIRED)
# gzip -9 -n: no name or time stamp, so the same source gives the same bytes.
function(vantro_gzip source)
  add_custom_command(OUTPUT ${source}.gz
    COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$1.gz\"" ${GZIP} ${source}
    DEPENDS ${source} VERBATIM)
endfunction()

# Man page: scdoc source with the version filled in, rendered at build time; its date
# is the release's.
set(VANTRO_MAN_SOURCE ${PROJECT_BINARY_DIR}/man/vantro.1.scd)
set(VANTRO_MAN ${PROJECT_BINARY_DIR}/man/vantro.1)
configure_file(resources/vantro.1.scd ${VANTRO_MAN_SOURCE} @ONLY)
add_custom_command(OUTPUT ${VANTRO_MAN}
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${VANTRO_RELEASE_EPOCH}
          sh -c "\"$0\" < \"$1\" > \"$2\"" ${SCDOC} ${VANTRO_MAN_SOURCE} ${VANTRO_MAN}
  DEPENDS ${VANTRO_MAN_SOURCE}
  COMMENT "Rendering the man page"
  VERBATIM)
vantro_gzip(${VANTRO_MAN})

# The Debian changelog, whose newest entry is this release.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(VANTRO_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(VANTRO_CHANGELOG ${PROJECT_BINARY_DIR}/doc/changelog.Debian)
configure_file(cmake/changelog.Debian ${VANTRO_CHANGELOG} @ONLY)
vantro_gzip(${VANTRO_CHANGELOG})
add_custom_target(vantro_docs ALL DEPENDS ${VANTRO_MAN}.gz ${VANTRO_CHANGELOG}.gz)

install(TARGETS vantro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES resources/vantro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/metainfo/${VANTRO_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${VANTRO_MAN}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES ${VANTRO_CHANGELOG}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The PNG sizes are rendered by resources/icons.cmake into this folder.
foreach(size IN LISTS VANTRO_ICON_SIZES)
  install(FILES ${PROJECT_BINARY_DIR}/resources/icons/vantro-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME vantro.png)
endforeach()
install(FILES resources/icons/vantro.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantro)
set(CPACK_PACKAGE_VENDOR "${VANTRO_DEVELOPER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VANTRO_HOMEPAGE}")
set(CPACK_PACKAGE_CONTACT "${VANTRO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # vantro_<version>-<release>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTRO_MAINTAINER}")
# The dependencies are the Debian packages of the libraries the binary links (Qt 6),
# and Qt's X11 display plugin: Qt's GUI package only recommends it, and without it
# the program cannot open a window at all. Wayland's plugin is the alternative.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
# The first line of the Description is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the
# body, each line shorter than 80 columns.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vantro shows how busy the processors are as a line graph that keeps
moving in a small resizable window. A thread at the lowest idle priority
counts while a processor has nothing else to do; the graph shows how far
that count falls short of its fastest rate. Colours, smoothing, scroll mode
and the sampling interval are set from the menu and kept between runs.")
include(CPack)
