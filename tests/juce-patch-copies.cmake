# Checks cmake/juce-patches.cmake against a JUCE made up for it: the patched copies of JUCE's modules
# are made from the patches, a file a patch adds among them; they are made again when any file of a
# copied module changes, one no patch touches too, or one is added; and they are kept when nothing
# changed.
#   cmake -DPROJECT_ROOT=<source tree> -DWORK=<empty folder to use> -P juce-patch-copies.cmake
cmake_minimum_required(VERSION 3.22)

set(modules "${WORK}/juce")
set(project "${WORK}/project")
set(build "${WORK}/build")
set(copies "${build}/juce-patched/9.1.2")
file(REMOVE_RECURSE "${WORK}")

# JUCE 9.1.2, whose module juce_fake has a file to patch (with JUCE's CRLF line ends) and one to leave.
file(WRITE "${modules}/juce_core/system/juce_StandardHeader.h"
     "#define JUCE_MAJOR_VERSION 9\n#define JUCE_MINOR_VERSION 1\n#define JUCE_BUILDNUMBER 2\n")
file(WRITE "${modules}/juce_fake/juce_fake.cpp" "int patched()\r\n{\r\n    return 1;\r\n}\r\n")
file(WRITE "${modules}/juce_fake/detail/unpatched.h" "// as installed\n")

file(WRITE "${project}/patches/9.1.2/0001-change.patch"
     "--- a/juce_fake/juce_fake.cpp\n+++ b/juce_fake/juce_fake.cpp\n@@ -1,4 +1,4 @@\n"
     " int patched()\n {\n-    return 1;\n+    return 2;\n }\n")
file(WRITE "${project}/patches/9.1.2/0002-add.patch"
     "--- /dev/null\n+++ b/juce_fake/juce_added.h\n@@ -0,0 +1 @@\n+// added by a patch\n")
file(WRITE "${project}/empty.c" "")
# The module's target as JUCE's CMake package makes it, and a target that compiles the modules;
# used.txt tells which sources and include folders they end up with.
file(WRITE "${project}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.22)
project(PatchCopies C)
set(JUCE_MODULES_DIR \"${modules}\")
add_library(juce_fake INTERFACE)
set_target_properties(juce_fake PROPERTIES INTERFACE_SOURCES \"${modules}/juce_fake/juce_fake.cpp\")
add_library(consumer STATIC empty.c)
include(\"${PROJECT_ROOT}/cmake/juce-patches.cmake\")
plumeda_patch_juce_modules(consumer \"\${CMAKE_CURRENT_SOURCE_DIR}/patches\")
file(GENERATE OUTPUT used.txt CONTENT \"$<TARGET_PROPERTY:juce_fake,INTERFACE_SOURCES>\\n$<TARGET_PROPERTY:consumer,INCLUDE_DIRECTORIES>\\n\")
")

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed:\n${output}")
    endif()
endfunction()

function(expect_file file expected)
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "${file} is missing")
    endif()
    file(READ "${file}" content)
    if(NOT content STREQUAL expected)
        message(FATAL_ERROR "${file} holds \"${content}\", not \"${expected}\"")
    endif()
endfunction()

# A mark left in the copies, gone once they are made again.
set(mark "${copies}/juce_fake/mark")
function(expect_copies_made made when)
    if(made AND EXISTS "${mark}")
        message(FATAL_ERROR "The copies were not made again ${when}")
    elseif(NOT made AND NOT EXISTS "${mark}")
        message(FATAL_ERROR "The copies were made again ${when}")
    endif()
    file(WRITE "${mark}" "")
endfunction()

run("The first configuration" "${CMAKE_COMMAND}" -S "${project}" -B "${build}")
expect_file("${copies}/juce_fake/juce_fake.cpp" "int patched()\n{\n    return 2;\n}\n")
expect_file("${copies}/juce_fake/juce_added.h" "// added by a patch\n")
expect_file("${copies}/juce_fake/detail/unpatched.h" "// as installed\n")
expect_file("${build}/used.txt" "${copies}/juce_fake/juce_fake.cpp\n${copies}\n")
file(WRITE "${mark}" "")

run("Configuring again" "${CMAKE_COMMAND}" -S "${project}" -B "${build}")
expect_copies_made(FALSE "with nothing changed")

# As a package update would: the build itself configures again.
file(WRITE "${modules}/juce_fake/detail/unpatched.h" "// updated\n")
run("The build" "${CMAKE_COMMAND}" --build "${build}")
expect_copies_made(TRUE "when a file no patch touches changed")
expect_file("${copies}/juce_fake/detail/unpatched.h" "// updated\n")

file(WRITE "${modules}/juce_fake/detail/new.h" "// new\n")
run("Configuring after a file was added" "${CMAKE_COMMAND}" -S "${project}" -B "${build}")
expect_copies_made(TRUE "when a file was added to a copied module")
expect_file("${copies}/juce_fake/detail/new.h" "// new\n")

run("The build with nothing changed" "${CMAKE_COMMAND}" --build "${build}")
expect_copies_made(FALSE "by a build with nothing changed")
