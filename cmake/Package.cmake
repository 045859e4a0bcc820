# The Debian package: the installed tree under /usr, its library dependencies found by
# dpkg-shlibdeps, and a General MIDI SoundFont from one of the packages that provide
# /usr/share/sounds/sf2/default-GM.sf2.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zuvola)
set(CPACK_PACKAGE_VENDOR "Zuvola")
set(CPACK_PACKAGE_CONTACT "Zuvola <zuvola@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray-resident background MIDI player")
set(CPACK_PACKAGE_DESCRIPTION
    "Zuvola lives in the tray and plays Standard MIDI Files one after another as background\n"
    "music, picked at random from a folder tree or from a list, through a SoundFont synthesizer.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://zuvola.github.io/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "timgm6mb-soundfont | fluid-soundfont-gm")
include(CPack)
