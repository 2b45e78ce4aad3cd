# Installation on Linux (binary, desktop entry, icons, AppStream metainfo, manual page, Debian
# copyright and changelog) and the Debian package made from it with CPack:
#   cmake --install <build> [--prefix DIR] [--strip]
#   cpack --config <build>/CPackConfig.cmake

include(GNUInstallDirs)

set(PLUMEDA_APP_ID "org.plumeda.varez")
set(PLUMEDA_PACKAGE_NAME "plumeda-varez")
set(PLUMEDA_PACKAGE_MAINTAINER "Plumeda Varez maintainers <maintainers@plumeda-varez.invalid>"
    CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")

set(plumedaLinuxDir "${CMAKE_CURRENT_LIST_DIR}")
set(plumedaIconDir "${PROJECT_SOURCE_DIR}/common/icons")
set(plumedaGeneratedDir "${PROJECT_BINARY_DIR}/linux")
set(plumedaDocDir "${CMAKE_INSTALL_DATADIR}/doc/${PLUMEDA_PACKAGE_NAME}")

# JUCE names the binary after the product, "Plumeda Varez for KAVO4"; on PATH it gets a command name
# without spaces. install(PROGRAMS) does not strip, so a stripped install (cmake --install --strip, and
# CPack) strips the installed copy itself, the way Debian's dh_strip does.
install(PROGRAMS "$<TARGET_FILE:PlumedaVarez>"
        DESTINATION "${CMAKE_INSTALL_BINDIR}"
        RENAME "${PLUMEDA_PACKAGE_NAME}")
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${PLUMEDA_PACKAGE_NAME}\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()")

install(FILES "${plumedaLinuxDir}/${PLUMEDA_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

# The 16 pixel icon is drawn on its own grid (icon-small.svg); the larger ones are renderings of icon.svg.
# linux/render-icons.sh renders them all again after a change to the drawings.
foreach(size IN ITEMS 16 32 48 64 128 256 512)
    install(FILES "${plumedaIconDir}/icon-${size}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
            RENAME "${PLUMEDA_APP_ID}.png")
endforeach()
install(FILES "${plumedaIconDir}/icon.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
        RENAME "${PLUMEDA_APP_ID}.svg")

# AppStream takes screenshots only as web addresses, and the project has no web host yet: the
# screenshot entry is written only when its address is given.
set(PLUMEDA_SCREENSHOT_URL "" CACHE STRING
    "Web address of a PNG screenshot of the window for the AppStream metainfo; empty leaves it out")
set(PLUMEDA_METAINFO_SCREENSHOTS "")
if(PLUMEDA_SCREENSHOT_URL)
    string(REPLACE "&" "&amp;" screenshotUrl "${PLUMEDA_SCREENSHOT_URL}")
    string(CONCAT PLUMEDA_METAINFO_SCREENSHOTS
        "  <screenshots>\n"
        "    <screenshot type=\"default\">\n"
        "      <caption>The window with the vinyl preset chosen</caption>\n"
        "      <image>${screenshotUrl}</image>\n"
        "    </screenshot>\n"
        "  </screenshots>")
endif()
configure_file("${plumedaLinuxDir}/${PLUMEDA_APP_ID}.metainfo.xml.in"
               "${plumedaGeneratedDir}/${PLUMEDA_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${plumedaGeneratedDir}/${PLUMEDA_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# Debian wants the manual page and the changelog compressed with gzip -9n (no name, no time stamp) and
# the copyright file as it is.
configure_file("${plumedaLinuxDir}/changelog.in" "${plumedaGeneratedDir}/changelog" @ONLY)
find_program(PLUMEDA_GZIP gzip REQUIRED)
add_custom_command(OUTPUT "${plumedaGeneratedDir}/changelog.gz"
                   COMMAND "${PLUMEDA_GZIP}" -9n -c "${plumedaGeneratedDir}/changelog" > "${plumedaGeneratedDir}/changelog.gz"
                   DEPENDS "${plumedaGeneratedDir}/changelog"
                   VERBATIM)
configure_file("${plumedaLinuxDir}/${PLUMEDA_PACKAGE_NAME}.1.in" "${plumedaGeneratedDir}/${PLUMEDA_PACKAGE_NAME}.1" @ONLY)
add_custom_command(OUTPUT "${plumedaGeneratedDir}/${PLUMEDA_PACKAGE_NAME}.1.gz"
                   COMMAND "${PLUMEDA_GZIP}" -9n -c "${plumedaGeneratedDir}/${PLUMEDA_PACKAGE_NAME}.1" > "${plumedaGeneratedDir}/${PLUMEDA_PACKAGE_NAME}.1.gz"
                   DEPENDS "${plumedaGeneratedDir}/${PLUMEDA_PACKAGE_NAME}.1"
                   VERBATIM)
add_custom_target(plumeda_linux_docs ALL
                  DEPENDS "${plumedaGeneratedDir}/changelog.gz" "${plumedaGeneratedDir}/${PLUMEDA_PACKAGE_NAME}.1.gz")
install(FILES "${plumedaGeneratedDir}/${PLUMEDA_PACKAGE_NAME}.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${plumedaLinuxDir}/copyright" "${plumedaGeneratedDir}/changelog.gz"
        DESTINATION "${plumedaDocDir}")

# The Debian package. Its dependencies on the libraries the binary links come from dpkg-shlibdeps. JUCE
# opens the X11 libraries with dlopen at run time, which dpkg-shlibdeps cannot see, so their packages are
# named here; linux/test-package.sh checks that every library the running program maps is provided.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${PLUMEDA_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Plumeda")
set(CPACK_PACKAGE_CONTACT "${PLUMEDA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sets the input source of each channel of the KAVO4 DJ mixer")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Plumeda Varez for KAVO4 is a small desktop utility that switches each of\n"
    "the four channels of the KAVO4 DJ mixer between its PHONO input and its\n"
    "CD/LINE input over MIDI. Pick a preset (all channels on PHONO for\n"
    "scratching with vinyl, or all on CD/LINE) or set each channel, choose the\n"
    "MIDI output port the mixer is connected to, and press SUBMIT.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1, libxrender1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# A cross build's package is for the architecture its toolchain file names. dpkg-shlibdeps is told it
# too (below), so that it reads the program with that architecture's objdump and finds the libraries it
# links in that architecture's multiarch folders.
set(plumedaHostArchitecture "")
if(PLUMEDA_DEBIAN_ARCHITECTURE)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${PLUMEDA_DEBIAN_ARCHITECTURE}")
    set(plumedaHostArchitecture "${PLUMEDA_DEBIAN_ARCHITECTURE}")
endif()
# The same sources make the same package, wherever and whenever it is made: CPack dates its files
# SOURCE_DATE_EPOCH, which, when the caller sets none, is taken as the package is made from the
# time of the sources' last commit or, outside git, from the changelog's entry (as Debian's own
# package tools take it).
find_package(Git QUIET)
set(CPACK_PROJECT_CONFIG_FILE "${plumedaGeneratedDir}/cpack-project.cmake")
file(CONFIGURE OUTPUT "${CPACK_PROJECT_CONFIG_FILE}" @ONLY CONTENT [[
if(NOT "@plumedaHostArchitecture@" STREQUAL "")
    set(ENV{DEB_HOST_ARCH} "@plumedaHostArchitecture@")
endif()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "")
    if(EXISTS "@GIT_EXECUTABLE@")
        execute_process(COMMAND "@GIT_EXECUTABLE@" -C "@PROJECT_SOURCE_DIR@" log -1 --format=%ct
                        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT epoch MATCHES "^[0-9]+$")
        execute_process(COMMAND dpkg-parsechangelog -l "@plumedaGeneratedDir@/changelog" -S Timestamp
                        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(epoch MATCHES "^[0-9]+$")
        set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
    endif()
endif()
]])
include(CPack)
