# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 GCC.
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=windows/mingw-w64-x86_64.cmake \
#         -DCMAKE_FIND_ROOT_PATH="<prefix of Windows libraries>[;...]"
#
# The posix thread model is used because GCC 12's win32 model has no std::mutex, which JUCE needs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PLUMEDA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PLUMEDA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PLUMEDA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PLUMEDA_MINGW_TRIPLET}-windres)

# Headers and libraries come only from the MinGW tree and the prefixes given in CMAKE_FIND_ROOT_PATH,
# never from the Linux host; programs (code generators such as JUCE's juceaide) come from the host.
# Packages found this way must be under those roots too: a host package (JUCE's) is named by its
# <Package>_DIR.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${PLUMEDA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Executables carry GCC's runtime, libstdc++ and winpthread inside, so they need no DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
