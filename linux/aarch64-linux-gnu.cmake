# Cross-compiles for 64-bit ARM Linux (Debian arm64, Raspberry Pi OS 64-bit) with Debian's cross
# compiler (crossbuild-essential-arm64), against the arm64 libraries that Debian's multiarch installs
# beside the host's (libasound2-dev:arm64, libx11-dev:arm64, ...):
#
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=linux/aarch64-linux-gnu.cmake \
#         -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5
#
# JUCE's CMake package is the host's, named by JUCE_DIR, since its juceaide code generator runs here.
# The programs built run here under qemu-user, which is how CTest runs the tests.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(PLUMEDA_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${PLUMEDA_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PLUMEDA_CROSS_TRIPLET}-g++)

# The arm64 libraries live in /usr/lib/aarch64-linux-gnu, the folder CMake searches for this library
# architecture; the headers in /usr/include are shared by every architecture. No root path is set, since
# multiarch needs none: re-rooting would hide /usr.
set(CMAKE_LIBRARY_ARCHITECTURE ${PLUMEDA_CROSS_TRIPLET})

# pkg-config (JUCE finds ALSA, FreeType, libpng and libjpeg with it) reads only the arm64 libraries'
# files, not the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${PLUMEDA_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")

# Test programs, and GoogleTest's listing of the tests, run through the user-mode emulator, which loads
# the arm64 dynamic loader and libraries from the same multiarch folders. It is named here rather than
# left to binfmt_misc, which a container may not offer.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)

# The Debian architecture of the package cpack makes (linux/install.cmake).
set(PLUMEDA_DEBIAN_ARCHITECTURE arm64)
