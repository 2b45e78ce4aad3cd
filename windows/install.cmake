# Installation on Windows and the packages made from it with CPack: an NSIS installer and a zip of the
# same files for those who want no installer.
#   cpack --config <build>/CPackConfig.cmake
# Built and tested with the MinGW-w64 cross build on Debian (windows/build-and-smoke.sh); NSIS is
# Debian's `nsis` package.

set(PLUMEDA_WINDOWS_PRODUCT "${PLUMEDA_PRODUCT_NAME}")

# The program and its licence side by side in the install folder. The program is installed as a file,
# not as a target: JUCE lists the icon (already inside the .exe) as a resource of the target, for macOS
# bundles. install(PROGRAMS) does not strip, so a stripped install (cmake --install --strip, and CPack)
# strips the installed copy itself. Strip stamps the PE header with the time it runs unless
# SOURCE_DATE_EPOCH says otherwise: the program's build time is kept, so that every stripped copy of
# one build (the installer's and the zip's) is the same file.
install(PROGRAMS "$<TARGET_FILE:PlumedaVarez>" DESTINATION .)
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        file(TIMESTAMP \"$<TARGET_FILE:PlumedaVarez>\" builtAt \"%s\" UTC)
        execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env SOURCE_DATE_EPOCH=\${builtAt}
                                \"${CMAKE_STRIP}\" --strip-all
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PLUMEDA_WINDOWS_PRODUCT}.exe\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION . RENAME LICENSE.txt)

set(CPACK_GENERATOR "NSIS;ZIP")
set(CPACK_PACKAGE_NAME "plumeda-varez")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Plumeda")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sets the input source of each channel of the KAVO4 DJ mixer")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${PLUMEDA_WINDOWS_PRODUCT}")
# One key for every version, so that a newer installer finds the older one to replace.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "${PLUMEDA_WINDOWS_PRODUCT}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES TRUE)
# The Start-menu entry: the program under its own name (its icon is the .exe's).
set(CPACK_PACKAGE_EXECUTABLES "${PLUMEDA_WINDOWS_PRODUCT}" "${PLUMEDA_WINDOWS_PRODUCT}")

set(CPACK_NSIS_PACKAGE_NAME "${PLUMEDA_WINDOWS_PRODUCT}")
set(CPACK_NSIS_DISPLAY_NAME "${PLUMEDA_WINDOWS_PRODUCT}")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ".")
set(CPACK_NSIS_INSTALLED_ICON_NAME "${PLUMEDA_WINDOWS_PRODUCT}.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The installer's and uninstaller's own icon: the one JUCE made for the program.
get_target_property(plumedaWindowsIcon PlumedaVarez JUCE_ICON_FILE)
if(plumedaWindowsIcon)
    set(CPACK_NSIS_MUI_ICON "${plumedaWindowsIcon}")
    set(CPACK_NSIS_MUI_UNIICON "${plumedaWindowsIcon}")
endif()
# CPack's NSIS stub is 32-bit by default; a 64-bit program gets a 64-bit installer, which also writes
# to the 64-bit registry and runs where only 64-bit Windows programs can (Debian's Wine, Windows on
# machines without the 32-bit layer).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_NSIS_DEFINES "Target amd64-unicode")
endif()
# The uninstaller removes the installer's "Software\Plumeda\<product>" key itself; removing it first
# here lets the vendor's key go too when nothing else of ours is left in it.
string(CONCAT CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
    "DeleteRegKey SHCTX \"Software\\${CPACK_PACKAGE_VENDOR}\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}\"\n"
    "  DeleteRegKey /ifempty SHCTX \"Software\\${CPACK_PACKAGE_VENDOR}\"")
# The values above reach NSIS as they are written, quotes and backslashes included.
set(CPACK_VERBATIM_VARIABLES TRUE)

include(CPack)
