# Sourced by the project's scripts: installs the Debian packages that are missing.

plumeda_as_root()
{
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# plumeda_need_packages PACKAGE... : installs those of the packages that are not installed yet.
plumeda_need_packages()
{
    local missing=()
    local package

    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done

    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi

    echo "Installing missing packages: ${missing[*]}"
    # Another apt run (an unattended upgrade, say) holds the lock for a while: wait for it.
    plumeda_as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
    plumeda_as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "${missing[@]}"
}

# libdbus-1's and AT-SPI's headers are for the bridge to the desktop's screen readers (the program
# loads libdbus-1 at run time, only when assistive technologies are on).
PLUMEDA_BUILD_PACKAGES=(cmake make g++ pkg-config patch juce-modules-source libdbus-1-dev libatspi2.0-dev)

# What linux/test.sh needs for the tests on this machine: GoogleTest; the end-to-end tests of the
# window (tests/e2e: an X server, a window manager, xdotool and wmctrl for input, the font the program
# draws with, ImageMagick and tesseract to read the screen back, an XSETTINGS daemon for the desktop's
# scale; tests/wayland: sway, weston and Xwayland); clang-format for the sources' format; the AT-SPI
# client test (tests/a11y: a session bus, the accessibility bus and its registry, libatspi's Python
# bindings).
PLUMEDA_TEST_PACKAGES=(libgtest-dev xvfb xauth x11-utils xdotool imagemagick openbox wmctrl fonts-dejavu-core
    xsettingsd sway weston xwayland tesseract-ocr clang-format dbus-daemon dbus-bin at-spi2-core python3-gi
    gir1.2-atspi-2.0)

# What the screen reader tests (tests/orca) need besides the end-to-end tests' tools: the desktop's
# accessibility buses and registry, a session bus of their own, the Orca screen reader, the speech
# server it speaks through, and the stock GTK window that proves the set-up.
PLUMEDA_ORCA_TEST_PACKAGES=(orca at-spi2-core dbus-daemon dbus-bin speech-dispatcher python3-gi gir1.2-gtk-3.0)

# What linux/test-package.sh needs to build and check the package.
PLUMEDA_PACKAGE_TEST_PACKAGES=(dpkg-dev file lintian devscripts binutils desktop-file-utils appstream librsvg2-bin
    imagemagick xvfb xauth xdotool x11-utils)

# What the guest tests (tests/guest) need: the emulator and a static busybox for the guest's initramfs
# (the recorder's ALSA headers and the screen reader's X11 ones come with the build's own packages).
PLUMEDA_GUEST_PACKAGES=(qemu-system-x86 busybox-static)

# Wine and what the tests under Wine drive and read the Windows program with (windows/, and the guest's
# Wine test), the compiler and X11 headers of the screen reader (tests/screen_reader.c) among them.
PLUMEDA_WINE_PACKAGES=(wine wine64 xvfb xauth x11-utils xdotool openbox imagemagick tesseract-ocr tesseract-ocr-eng
    gcc pkg-config libx11-dev)

# What windows/build-and-smoke.sh needs: the MinGW-w64 cross compiler and zlib, what windows/libraries.sh
# builds the image libraries from, Wine, the installer's NSIS, the icon and version checks' tools.
PLUMEDA_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev libz-mingw-w64-dev
    dpkg-dev debian-archive-keyring "${PLUMEDA_WINE_PACKAGES[@]}" nsis icoutils binutils unzip)

# What linux/test-arm64.sh needs (with the arm64 architecture added, plumeda_add_arm64): the cross
# compiler, qemu-user, and what JUCE's modules include and link (ALSA, FreeType, libpng, libjpeg, the
# X11 headers, and libdbus-1's for the accessibility bridge), GoogleTest, and what the tests link and load
# at run time (the X11 libraries, libstdc++).
PLUMEDA_ARM64_PACKAGES=(dpkg-dev file crossbuild-essential-arm64 qemu-user-static
    libasound2-dev:arm64 libfreetype-dev:arm64 libpng-dev:arm64 libjpeg-dev:arm64
    libdbus-1-dev:arm64 libx11-dev:arm64 libxext-dev:arm64 libxrandr-dev:arm64 libxinerama-dev:arm64 libxcursor-dev:arm64
    libxrender1:arm64 libstdc++6:arm64 libgtest-dev:arm64)

# plumeda_add_arm64: lets apt install arm64 packages beside this machine's. They are then missing, so
# plumeda_need_packages fetches the indexes before it installs them.
plumeda_add_arm64()
{
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        plumeda_as_root dpkg --add-architecture arm64
    fi
}

# What the host needs to make the Debian 13 root (linux/test-debian13.sh).
PLUMEDA_DEBIAN13_HOST_PACKAGES=(debootstrap debian-archive-keyring util-linux git)

# What the Wayland tests (tests/wayland) need: the compositors, headless, with Xwayland (mutter on a
# session bus of its own, sway with the tests' virtual pointer client built against libwayland,
# weston's x11 backend in an Xvfb), xhost to let the tests into sway's Xwayland, xinput to see
# Xwayland take sway's pointer, and an XSETTINGS daemon for the desktop's scale.
PLUMEDA_WAYLAND_PACKAGES=(mutter sway weston xwayland dbus-daemon libwayland-dev x11-xserver-utils xinput xsettingsd
    util-linux passwd xvfb xdotool x11-utils imagemagick)
