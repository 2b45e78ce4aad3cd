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
    plumeda_as_root apt-get update -qq
    plumeda_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

PLUMEDA_BUILD_PACKAGES=(cmake make g++ pkg-config juce-modules-source)
