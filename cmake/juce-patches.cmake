# JUCE as Debian ships it, with the project's own mends of JUCE's faults on a platform: the
# platform's folder of patches (linux/juce-patches, windows/juce-patches) holds one folder per JUCE
# version, and a README on what each patch fixes and why. The patched modules are copies in the build
# folder: the files JUCE installed are never written. The program, the tests and the benchmarks
# compile the copies through plumeda_juce, whose include path names them first, so that every source
# sees one set of module headers.
#
# A JUCE version with no folder of patches builds unpatched, and says so. Patches that do not apply
# exactly (no fuzz) stop the configuration: the JUCE installed is not the one they were made for.
option(PLUMEDA_PATCH_JUCE "Build JUCE with the project's patches for its version (Linux, Windows)" ON)

# plumeda_patch_juce_modules(TARGET PATCH_ROOT): builds TARGET's JUCE modules with the patches in
# PATCH_ROOT/<JUCE version>.
function(plumeda_patch_juce_modules target patchRoot)
    set(modules "${JUCE_MODULES_DIR}")
    if(NOT EXISTS "${modules}/juce_core/system/juce_StandardHeader.h")
        message(WARNING "JUCE's modules were not found (JUCE_MODULES_DIR): JUCE is built unpatched.")
        return()
    endif()
    file(STRINGS "${modules}/juce_core/system/juce_StandardHeader.h" versionLines
         REGEX "^#define JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER) +[0-9]+")
    set(version "")
    foreach(line IN LISTS versionLines)
        string(REGEX REPLACE "^#define [A-Z_]+ +([0-9]+).*$" "\\1" number "${line}")
        list(APPEND version "${number}")
    endforeach()
    list(JOIN version "." version)

    if(NOT PLUMEDA_PATCH_JUCE)
        message(STATUS "JUCE ${version}: built unpatched (PLUMEDA_PATCH_JUCE is OFF)")
        return()
    endif()

    file(RELATIVE_PATH patchRootName "${PROJECT_SOURCE_DIR}" "${patchRoot}")
    set(patchFolder "${patchRoot}/${version}")
    file(GLOB patches LIST_DIRECTORIES FALSE "${patchFolder}/*.patch")
    list(SORT patches)
    if(NOT patches)
        message(WARNING "JUCE ${version} has no patches in ${patchRootName}: it is built as installed, "
                        "without the project's mends of its faults (${patchRootName}/README.md says what they mend).")
        return()
    endif()

    find_program(PLUMEDA_PATCH_PROGRAM patch)
    if(NOT PLUMEDA_PATCH_PROGRAM)
        message(FATAL_ERROR "The JUCE patches need the program 'patch' (Debian package: patch).")
    endif()

    # What the patches touch, files they add included, and a fingerprint of the patches and of every
    # file of the modules they touch, which are copied whole: the copies are made again when any of
    # it changes, a file that no patch touches too (a package update of the same JUCE version). The
    # build configures again by itself when a patch or a file of those modules changes; a file added
    # to a module is seen at the next configuration.
    set(patchedFiles "")
    set(fingerprint "JUCE ${version}")
    foreach(patch IN LISTS patches)
        file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/")
        foreach(line IN LISTS targets)
            string(REGEX REPLACE "^\\+\\+\\+ b/([^\t ]+).*$" "\\1" file "${line}")
            list(APPEND patchedFiles "${file}")
        endforeach()
        file(SHA256 "${patch}" patchHash)
        cmake_path(GET patch FILENAME name)
        string(APPEND fingerprint "\n${patchHash} ${name}")
    endforeach()
    list(REMOVE_DUPLICATES patchedFiles)
    set(patchedModules "")
    foreach(file IN LISTS patchedFiles)
        string(REGEX REPLACE "/.*$" "" module "${file}")
        list(APPEND patchedModules "${module}")
    endforeach()
    list(REMOVE_DUPLICATES patchedModules)
    set(dependencies "${patches}")
    foreach(module IN LISTS patchedModules)
        file(GLOB_RECURSE moduleFiles LIST_DIRECTORIES FALSE RELATIVE "${modules}" "${modules}/${module}/*")
        list(SORT moduleFiles)
        foreach(file IN LISTS moduleFiles)
            file(SHA256 "${modules}/${file}" fileHash)
            string(APPEND fingerprint "\n${fileHash} ${file}")
            list(APPEND dependencies "${modules}/${file}")
        endforeach()
    endforeach()
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${dependencies}")

    set(copies "${CMAKE_BINARY_DIR}/juce-patched/${version}")
    set(stamp "${copies}/.patched")
    set(madeFrom "")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" madeFrom)
    endif()

    if(NOT madeFrom STREQUAL fingerprint)
        set(work "${copies}.new")
        file(REMOVE_RECURSE "${work}" "${copies}")
        foreach(module IN LISTS patchedModules)
            file(COPY "${modules}/${module}" DESTINATION "${work}")
        endforeach()
        # JUCE's sources have CRLF line ends; the patches are written with LF.
        foreach(file IN LISTS patchedFiles)
            if(NOT EXISTS "${work}/${file}")
                continue()
            endif()
            file(READ "${work}/${file}" content)
            string(REPLACE "\r\n" "\n" content "${content}")
            file(WRITE "${work}/${file}" "${content}")
        endforeach()
        foreach(patch IN LISTS patches)
            execute_process(
                COMMAND "${PLUMEDA_PATCH_PROGRAM}" -p1 --forward --batch --fuzz=0 --no-backup-if-mismatch
                        --reject-file=- --directory "${work}" --input "${patch}"
                RESULT_VARIABLE status
                OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
            if(NOT status EQUAL 0)
                cmake_path(GET patch FILENAME name)
                message(FATAL_ERROR "${patchRootName}/${version}/${name} does not apply to JUCE ${version} "
                                    "in ${modules}:\n${output}")
            endif()
        endforeach()
        file(WRITE "${work}/.patched" "${fingerprint}")
        file(RENAME "${work}" "${copies}")
    endif()

    foreach(module IN LISTS patchedModules)
        get_target_property(sources ${module} INTERFACE_SOURCES)
        string(REPLACE "${modules}/${module}/" "${copies}/${module}/" sources "${sources}")
        set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "${sources}")
    endforeach()
    target_include_directories(${target} BEFORE PRIVATE "${copies}")
    # For the tests of what the patches mend.
    set(PLUMEDA_JUCE_PATCHED_FILES "${patchedFiles}" PARENT_SCOPE)

    list(LENGTH patches count)
    list(JOIN patchedModules ", " moduleNames)
    message(STATUS "JUCE ${version}: ${count} patches of ${patchRootName}/${version} applied to copies of ${moduleNames}")
endfunction()
