# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: `cpack -G DEB` in a Release build (scripts/package.sh).
# It holds what the install() rules install and nothing else: the two programs,
# the desktop entry, the icon, the metadata, the manual pages and the two
# files that every Debian package carries in its doc folder.

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${doc_dir})
execute_process(COMMAND date -u -R -d "${LFGEN_RELEASE_DATE}" OUTPUT_VARIABLE LFGEN_RELEASE_RFC2822
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
if(GZIP_EXECUTABLE)
  # A version without a Debian revision makes a native package, whose
  # changelog is changelog.gz.
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMAND ${GZIP_EXECUTABLE} -9nkf ${PROJECT_BINARY_DIR}/packaging/changelog
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
    VERBATIM)
  add_custom_target(lfgen-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${doc_dir})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The lfgen developers")
set(CPACK_PACKAGE_CONTACT "The lfgen developers <${LFGEN_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-channel audio test-signal generator")
set(CPACK_PACKAGE_DESCRIPTION
    "lfgen turns the sound card into a two-channel test-signal source for\n"
    "frequencies up to 22000 Hz: sine, band-limited square wave, uniform and\n"
    "Gaussian noise and a linear sweep, played as 16-bit stereo at 48000 frames\n"
    "per second through the desktop's sound server. One small window sets the\n"
    "frequency, the level in dB against a reference of the user's choice and\n"
    "the gain of each channel.\n"
    ".\n"
    "lfgen-render writes the same signals to WAV files or standard output.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://${LFGEN_WEBSITE}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The libraries come from the binaries; what Qt loads at run time does not
# show there: its platform plugins, the SVG icon engine for the window icon,
# and the fonts that stand in for the window's designed ones.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6svg6, qt6-wayland, pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pavucontrol, pulseaudio-utils, sox")
include(CPack)
