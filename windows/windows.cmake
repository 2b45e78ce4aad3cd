# Windows builds with MinGW-w64 (see mingw-w64-x86_64.cmake): JUCE's image code needs zlib, libpng
# and libjpeg, which Debian's JUCE package does not bundle. They are linked statically, like GCC's
# own runtime, so that the .exe needs no DLL beyond Windows' own.

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)

target_link_libraries(plumeda_juce PRIVATE PNG::PNG JPEG::JPEG ZLIB::ZLIB)

# Address space layout randomisation (a relocatable image at a 64-bit base) and data execution
# prevention, marked in the PE header for Windows to apply. Recent binutils set them by default; named
# here so that no linker's default decides, and checked by windows/build-and-smoke.sh.
target_link_options(plumeda_juce INTERFACE "LINKER:--dynamicbase,--high-entropy-va,--nxcompat")
