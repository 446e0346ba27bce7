# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts under the prefix, and the Debian package made from it by CPack.
# Included at the end of the top-level CMakeLists.txt, once every program is defined.

set(CLINORA_APP_ID org.clinora.evaluation)
string(REPLACE "_" "-" CLINORA_PACKAGE_NAME "${PROJECT_NAME}")
set(CLINORA_PACKAGING ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(CLINORA_ICON_SIZES 16 22 24 32 48 64 128 256)

# Who the package names as its maintainer, in the form "Name <address>": a distributor sets it
# (-DCLINORA_MAINTAINER="..."); the default's domain is reserved, until the project has an address.
set(CLINORA_MAINTAINER "Clinora evaluation program developers <maintainers@clinora.invalid>"
    CACHE STRING "The Debian package's Maintainer: Name <address>")

# The programs.
install(TARGETS clinora-eval clinora-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(CLINORA_MAN_PAGES clinora-eval clinora-cli)
# A stripped installation (the package's) also drops the compiler's .comment section.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program clinora-eval clinora-cli)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

# Manual pages (section 1), with the project's version, compressed as Debian keeps them.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(CLINORA_MAN_FILES)
foreach(page IN LISTS CLINORA_MAN_PAGES)
  configure_file(${CLINORA_PACKAGING}/man/${page}.1.in ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1 @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1.gz
    COMMAND ${GZIP_PROGRAM} -9nkf ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1
    COMMENT "Compressing the manual page of ${page}")
  list(APPEND CLINORA_MAN_FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1.gz)
endforeach()
install(FILES ${CLINORA_MAN_FILES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Menu entry, AppStream metainfo and the icon: the drawing, and PNG sizes rendered from it.
configure_file(${CLINORA_PACKAGING}/desktop/${CLINORA_APP_ID}.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/${CLINORA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CLINORA_PACKAGING}/desktop/${CLINORA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${CLINORA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CLINORA_PACKAGING}/desktop/${CLINORA_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(CLINORA_ICON_FILES)
foreach(size IN LISTS CLINORA_ICON_SIZES)
  set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/${CLINORA_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CLINORA_PACKAGING}/desktop/${CLINORA_APP_ID}.svg
    DEPENDS ${CLINORA_PACKAGING}/desktop/${CLINORA_APP_ID}.svg
    COMMENT "Rendering the ${size}x${size} icon")
  list(APPEND CLINORA_ICON_FILES ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The package's changelog, compressed as Debian keeps it.
set(CLINORA_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog)
configure_file(${CLINORA_PACKAGING}/debian/changelog.in ${CLINORA_CHANGELOG} @ONLY)
add_custom_command(
  OUTPUT ${CLINORA_CHANGELOG}.gz
  COMMAND ${GZIP_PROGRAM} -9nkf ${CLINORA_CHANGELOG}
  DEPENDS ${CLINORA_CHANGELOG}
  COMMENT "Compressing the changelog")
add_custom_target(clinora_install_files ALL DEPENDS ${CLINORA_MAN_FILES} ${CLINORA_ICON_FILES} ${CLINORA_CHANGELOG}.gz)

# The README with its picture, the licence in Debian's machine-readable form and the changelog;
# the adapter cards' udev rule where udev looks for packaged rules.
set(CLINORA_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CLINORA_PACKAGE_NAME})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md ${CLINORA_PACKAGING}/debian/copyright ${CLINORA_CHANGELOG}.gz
        DESTINATION ${CLINORA_DOC_DIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/plot-window.png DESTINATION ${CLINORA_DOC_DIR}/docs)
install(FILES ${CLINORA_PACKAGING}/udev/60-clinora-usb-adapter.rules DESTINATION lib/udev/rules.d)

# The Debian package: scripts/package builds it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${CLINORA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Clinora evaluation program developers")
set(CPACK_PACKAGE_CONTACT "${CLINORA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CLINORA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "evaluation program for the Clinora accelerometer and inclinometer chip")
# Lines of at most 79 characters, as they stand in the control file (with its leading space).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Reads and configures the Clinora, a dual-axis accelerometer and inclinometer,\n\
through a PC parallel port or a USB-to-SPI adapter card: outputs, status, read\n\
loop with datalogs, plot, calibration, alarms and every register. clinora-cli\n\
does the main jobs from scripts and terminals. A built-in simulated chip\n\
(--simulate) needs no hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CLINORA_PACKAGING}/debian/postinst ${CLINORA_PACKAGING}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/package)
include(CPack)
