# Installation as a desktop program (binary, launcher, AppStream metadata, man page,
# hicolor icons) and a Debian package of it: cpack -G DEB.
include(GNUInstallDirs)

# The AppStream id; the metainfo file is installed under it, as AppStream expects.
set(VANTRO_APPSTREAM_ID org.example.vantro)

# Man page: scdoc source, rendered and compressed at build time.
find_program(SCDOC scdoc REQUIRED)  # Debian package scdoc
find_program(GZIP gzip REQUIRED)
set(VANTRO_MAN_SOURCE ${PROJECT_SOURCE_DIR}/resources/vantro.1.scd)
set(VANTRO_MAN ${PROJECT_BINARY_DIR}/man/vantro.1)
add_custom_command(OUTPUT ${VANTRO_MAN} ${VANTRO_MAN}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND sh -c "\"$0\" < \"$1\" > \"$2\"" ${SCDOC} ${VANTRO_MAN_SOURCE} ${VANTRO_MAN}
  # -n leaves out name and time, so the same source gives the same bytes
  COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$1.gz\"" ${GZIP} ${VANTRO_MAN}
  DEPENDS ${VANTRO_MAN_SOURCE}
  COMMENT "Rendering the man page"
  VERBATIM)
add_custom_target(vantro_man ALL DEPENDS ${VANTRO_MAN}.gz)

install(TARGETS vantro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES resources/vantro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/vantro.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME ${VANTRO_APPSTREAM_ID}.metainfo.xml)
install(FILES ${VANTRO_MAN}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# The PNG sizes are rendered by resources/icons.cmake into this folder.
foreach(size IN LISTS VANTRO_ICON_SIZES)
  install(FILES ${PROJECT_BINARY_DIR}/resources/icons/vantro-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME vantro.png)
endforeach()
install(FILES resources/icons/vantro.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(VANTRO_MAINTAINER "vantro developers <vantro@example.org>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantro)
set(CPACK_PACKAGE_VENDOR "vantro developers")
set(CPACK_PACKAGE_CONTACT "${VANTRO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CPU usage graph")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # vantro_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTRO_MAINTAINER}")
# The dependencies are the Debian packages of the libraries the binary links: Qt 6.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The first line of the Description is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the body.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vantro shows how busy the processors are as a line graph that keeps moving in a
small resizable window. A thread at the lowest idle priority counts while a
processor has nothing else to do; the graph shows how far that count falls short
of its fastest rate. Colours, smoothing, scroll mode and the sampling interval
are set from the menu and kept between runs.")
include(CPack)
