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

PLUMEDA_BUILD_PACKAGES=(cmake make g++ pkg-config patch juce-modules-source)

# What linux/test.sh needs for the tests on this machine: GoogleTest; the end-to-end tests of the
# window (tests/e2e: an X server, a window manager, xdotool and wmctrl for input, the font the program
# draws with, ImageMagick and tesseract to read the screen back); clang-format for the sources' format.
PLUMEDA_TEST_PACKAGES=(libgtest-dev xvfb xauth x11-utils xdotool imagemagick openbox wmctrl fonts-dejavu-core
    tesseract-ocr clang-format)

# What linux/test-package.sh needs to build and check the package.
PLUMEDA_PACKAGE_TEST_PACKAGES=(dpkg-dev file lintian devscripts binutils desktop-file-utils appstream librsvg2-bin
    imagemagick xvfb xauth xdotool x11-utils)

# What the guest tests (tests/guest) need: the emulator and a static busybox for the guest's initramfs
# (the recorder's ALSA headers and the screen reader's X11 ones come with the build's own packages).
PLUMEDA_GUEST_PACKAGES=(qemu-system-x86 busybox-static)

# What the host needs to make the Debian 13 root (linux/test-debian13.sh).
PLUMEDA_DEBIAN13_HOST_PACKAGES=(debootstrap debian-archive-keyring util-linux git)
