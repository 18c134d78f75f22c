# The Debian package: cpack -G DEB in the build folder writes
# player_<version>_<arch>.deb from the installed layout (installed under /usr).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME player)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Player project")
set(CPACK_PACKAGE_CONTACT "Player project <player@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "player for video recordings exported by video recorders and IP cameras")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Plays the recordings that digital and network video recorders and IP cameras\n"
  "export (.dav, .264, .265, .mp4, ...): play, pause, faster and slower, frame\n"
  "steps forwards and backwards, seek, sound and snapshots.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)  # the build keeps its debug information; the package does not

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # player_0.1_amd64.deb
set(CPACK_DEBIAN_PACKAGE_NAME player)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Player project <player@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The dependencies come from the libraries the program and its playback
# libraries link, as dpkg-shlibdeps finds them; without it, the Debian 12
# packages of those libraries are named here.
find_program(PLAYER_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PLAYER_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(CONCAT CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), "
    "libavformat59, libavcodec59, libavutil57, libswscale6, libswresample4, "
    "libsdl2-2.0-0, libturbojpeg0, libc6, libstdc++6")
endif()

include(CPack)
