# The Debian package: the installed tree under /usr (with its manual pages, changelog and
# copyright, resources/CMakeLists.txt), its library dependencies found by dpkg-shlibdeps, and
# a General MIDI SoundFont from one of the packages that provide
# /usr/share/sounds/sf2/default-GM.sf2.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zuvola)
set(CPACK_PACKAGE_VENDOR "Zuvola")
set(CPACK_PACKAGE_CONTACT "Zuvola <zuvola@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray-resident background MIDI player")
# One string of lines that fit Debian's 80 columns: a second string would join the first
# with a ";".
set(CPACK_PACKAGE_DESCRIPTION "\
Zuvola lives in the tray and plays Standard MIDI Files one after another\n\
as background music, picked at random from a folder tree or from a list,\n\
through a SoundFont synthesizer.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://zuvola.github.io/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "timgm6mb-soundfont | fluid-soundfont-gm")
# dpkg-shlibdeps asks only for a FluidSynth new enough for the symbols used; the sound is
# checked against a range (CMakeLists.txt), so the package asks for that range of FluidSynth 2's
# library (soname 3). A build with another FluidSynth is tied to the version it was built with.
if(ZUVOLA_UNCHECKED_FLUIDSYNTH)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libfluidsynth3 (>= ${FLUIDSYNTH_VERSION})")
else()
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
        ", libfluidsynth3 (>= ${ZUVOLA_FLUIDSYNTH_FIRST})"
        ", libfluidsynth3 (<< ${ZUVOLA_FLUIDSYNTH_BELOW}~)")
endif()
include(CPack)
