# What `cmake --install` puts where, and the Debian package CPack makes of it
# (scripts/package builds one).

# The program keeps its file name, which is the caption of its failure
# reports; "brovanta" is the name to type.
install(TARGETS Brovanta RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/install)
file(CREATE_LINK Brovanta ${PROJECT_BINARY_DIR}/install/brovanta SYMBOLIC)
install(FILES ${PROJECT_BINARY_DIR}/install/brovanta DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES resources/brovanta.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/brovanta.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
install(FILES resources/brovanta.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The help page, where the program looks for it; not under /usr/share/doc,
# which minimal systems leave out.
install(DIRECTORY resources/help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/${BROVANTA_HELP_DIR})

# The licence, in Debian's machine-readable form, where Debian keeps it.
install(FILES resources/debian/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/brovanta)

set(BROVANTA_PACKAGE_MAINTAINER "Brovanta <support@brovanta.com>" CACHE STRING
    "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brovanta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Brovanta)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray client for the Brovanta web-statistics service")
# Debian's extended description: short lines, as `apt show` prints them.
set(CPACK_PACKAGE_DESCRIPTION [=[
Brovanta Site Monitor signs in to the Brovanta web-statistics service with
the account's login and password, shows two graphs of the site's statistics
(hits and visitors, pages) and fetches them again every few minutes.
It lives in the notification area; where a Secret Service keyring runs
(GNOME Keyring, KWallet, KeePassXC) the password is kept there.]=])
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BROVANTA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BROVANTA_SERVICE_URL}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the program links, from the binary; the picture formats Qt
# loads as plug-ins (TIFF, TGA) and OpenJPEG, which the program loads when the
# first JPEG 2000 graph comes (src/pictures/OpenJpeg.h), are named by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins, libopenjp2-7 (>= ${OPENJP2_VERSION})")
# The narrow stand-in for the window's font; a handler for Help and the
# links; Qt's Wayland platform, so the program runs natively on a Wayland
# desktop instead of through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, xdg-utils, qt6-wayland")
include(CPack)
