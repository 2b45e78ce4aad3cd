# Windows builds with MinGW-w64 (see mingw-w64-x86_64.cmake): JUCE's image code needs zlib, libpng
# and libjpeg, which Debian's JUCE package does not bundle. They are linked statically, like GCC's
# own runtime, so that the .exe needs no DLL beyond Windows' own.

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)

target_link_libraries(plumeda_juce PRIVATE PNG::PNG JPEG::JPEG ZLIB::ZLIB)
