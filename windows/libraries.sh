#!/usr/bin/env bash
# Cross-builds the static Windows libraries that JUCE's image code needs and Debian's JUCE does not
# bundle: libjpeg-turbo and libpng, from Debian's own source packages (zlib comes ready-made from
# libz-mingw-w64-dev). Each library is installed into a prefix of its own under the cache folder,
# named after its source version, the compiler and this recipe, and reused by later runs.
#
# Prints the prefixes, one per line, on standard output; everything else goes to standard error.
# Needs the packages listed in windows/build-and-smoke.sh (MinGW-w64, libz-mingw-w64-dev, dpkg-dev).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
toolchain="$here/mingw-w64-x86_64.cmake"
cacheRoot="${PLUMEDA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/plumeda-windows}"
jobs="$(nproc)"

log()
{
    echo "windows/libraries.sh: $*" >&2
}

fail()
{
    log "error: $*"
    exit 1
}

work=""
cleanUp()
{
    if [ -n "$work" ]; then
        rm -rf "$work"
    fi
}
trap cleanUp EXIT

mkdir -p "$cacheRoot"
work="$(mktemp -d "$cacheRoot/work.XXXXXX")"

# A change to this recipe or to the toolchain file must not reuse libraries built by the old one.
recipe="$(cat "${BASH_SOURCE[0]}" "$toolchain" | sha256sum | cut -c1-12)"
compiler="mingw-gcc$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"
zlibVersion="$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"

# Private apt configurations that know only source indexes of the Debian archive this machine already
# uses: the system's own apt sources are left as they are. The first has the suites the system uses;
# the second, used only when none of their versions can be downloaded (the archive may no longer serve
# an exact version's source), the archive's other releases.
readonly kOtherSuites="stable testing unstable oldstable"
primaryApt="$cacheRoot/apt"
otherApt="$cacheRoot/apt-other-suites"
aptDir=""
aptOptions=()

# useApt DIR: the private apt configuration that the apt calls below use.
useApt()
{
    aptDir="$1"
    mkdir -p "$aptDir/sources.list.d" "$aptDir/lists/partial" "$aptDir/cache/archives/partial"
    aptOptions=(
        -o "Dir::Etc::SourceList=$aptDir/sources.list"
        -o "Dir::Etc::SourceParts=$aptDir/sources.list.d"
        -o "Dir::State::Lists=$aptDir/lists"
        -o "Dir::Cache=$aptDir/cache"
        -o "APT::Sandbox::User=root"
    )
}

debianSuites()
{
    # shellcheck disable=SC2016 # the $(...) are apt's own format fields
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' 'Origin: Debian' | sort -u
}

systemSuites=""
readSystemSuites()
{
    systemSuites="$(debianSuites)"

    if [ -z "$systemSuites" ]; then
        # The suites' origin is known only once the system's package indexes have been fetched.
        log "the system's apt indexes are missing; fetching them"
        if [ "$(id -u)" -eq 0 ]; then apt-get update -qq; else sudo apt-get update -qq; fi
        systemSuites="$(debianSuites)"
    fi

    [ -n "$systemSuites" ] || fail "no Debian archive in this machine's apt sources to take source packages from"
}

# writeSources SUITES: the private sources list of the current configuration, one "URI SUITE
# COMPONENT" a line.
writeSources()
{
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    [ -f "$keyring" ] || fail "$keyring is missing (package debian-archive-keyring)"

    sed "s|^|deb-src [signed-by=$keyring] |" <<<"$1" >"$aptDir/sources.list"
    log "fetching the source indexes of: $(tr '\n' ',' <"$aptDir/sources.list" | sed 's/deb-src \[[^]]*\] //g; s/,$//')"
    # Without the archive, the indexes fetched by an earlier run still name the versions built then.
    apt-get "${aptOptions[@]}" update -qq >&2 || log "warning: could not update the source indexes; using those fetched before, if any"
}

# The main archives (not the security ones) of the system's suites, with each of the other releases.
otherSuites()
{
    local uri suite component other
    while read -r uri suite component; do
        [[ "$suite" == *-* ]] && continue
        for other in $kOtherSuites; do
            echo "$uri $other $component"
        done
    done <<<"$systemSuites" | sort -u
}

readSystemSuites
useApt "$primaryApt"
writeSources "$systemSuites"
otherSuitesRead=""

# sourceVersions PACKAGE: "VERSION SUITE" of each source of PACKAGE the current configuration
# offers, newest first.
sourceVersions()
{
    apt-cache "${aptOptions[@]}" madison "$1" \
        | awk -F '|' -v package="$1" '{ gsub(/ /, "", $1); gsub(/ /, "", $2) }
            $1 == package && $3 ~ / Sources$/ { split($3, where, " "); print $2, where[2] }' \
        | sort -u -V -r -k 1,1
}

# fetchSource PACKAGE VERSION DIR: downloads and unpacks (with Debian's patches) into DIR/src.
fetchSource()
{
    local package="$1" version="$2" dir="$3"
    mkdir -p "$dir"
    (cd "$dir" && apt-get "${aptOptions[@]}" source -qq "$package=$version" </dev/null >"$dir/apt-get-source.log" 2>&1) || return 1

    local unpacked
    unpacked="$(find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)"
    [ -n "$unpacked" ] || return 1
    mv "$unpacked" "$dir/src"
}

# crossBuild SOURCE_DIR BUILD_DIR PREFIX CMAKE_ARGS...: configures, builds and installs a CMake project.
crossBuild()
{
    local source="$1" build="$2" prefix="$3"
    shift 3
    cmake -S "$source" -B "$build" -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$build.configure.log" 2>&1 ||
        { tail -n 40 "$build.configure.log" >&2; return 1; }
    cmake --build "$build" --parallel "$jobs" >"$build.build.log" 2>&1 ||
        { tail -n 40 "$build.build.log" >&2; return 1; }
    cmake --install "$build" >"$build.install.log" 2>&1 ||
        { tail -n 40 "$build.install.log" >&2; return 1; }
}

buildLibjpegTurbo()
{
    local source="$1" prefix="$2"

    # No SIMD: it needs the NASM assembler, and the program decodes no JPEG where speed matters.
    crossBuild "$source" "$work/libjpeg-turbo-build" "$prefix" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF || return 1

    # JUCE's JPEG loader includes the library's internals too (in src/ since libjpeg-turbo 3.1).
    local internals
    for internals in "$source/jpegint.h" "$source/src/jpegint.h"; do
        [ ! -f "$internals" ] || break
    done
    cp "$internals" "$prefix/include/" || return 1

    # windows.h (read by JUCE first) declares its own boolean, so the generated header skips the
    # typedef; JUCE includes jpeglib.h inside a namespace and names that namespace's boolean, so the
    # typedef must always be there. It is the same type as windows.h's (unsigned char).
    local config="$prefix/include/jconfig.h"
    sed -i '/^#ifndef __RPCNDR_H__/{N;N;s|^#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif|\1|}' "$config"

    if grep -q '__RPCNDR_H__' "$config" || ! grep -q '^typedef unsigned char boolean;' "$config"; then
        log "libjpeg-turbo's jconfig.h does not have the expected boolean declaration:"
        cat "$config" >&2
        return 1
    fi
}

buildLibpng()
{
    local source="$1" prefix="$2"

    crossBuild "$source" "$work/libpng-build" "$prefix" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DZLIB_USE_STATIC_LIBS=ON
}

# provide PACKAGE KEY_EXTRA BUILD_FUNCTION: prints the prefix of the newest version of PACKAGE whose
# source the archive serves (or that is already built), building it if needed: a version of the
# system's suites if one can be had, else one of the archive's other releases.
provide()
{
    local package="$1" keyExtra="$2" buildFunction="$3"
    # The versions tried already, by either configuration.
    local tried=" "

    useApt "$primaryApt"
    if provideFrom "$package" "$keyExtra" "$buildFunction"; then
        return 0
    fi

    log "$package: no version of the suites this machine uses could be had; trying the archive's other releases ($kOtherSuites)"
    useApt "$otherApt"
    if [ -z "$otherSuitesRead" ]; then
        writeSources "$(otherSuites)"
        otherSuitesRead=yes
    fi
    provideFrom "$package" "$keyExtra" "$buildFunction" ||
        fail "no version of $package could be downloaded and built, or found in $cacheRoot"
}

# provideFrom PACKAGE KEY_EXTRA BUILD_FUNCTION: as provide, from the current apt configuration;
# fails when none of its versions can be had. Versions tried already (in `tried`) are skipped.
provideFrom()
{
    local package="$1" keyExtra="$2" buildFunction="$3"
    local versions version suite prefix
    versions="$(sourceVersions "$package")"
    [ -n "$versions" ] || { log "$package: the configured suites offer no source of it"; return 1; }

    while read -r version suite; do
        [[ "$tried" == *" $version "* ]] && continue
        tried+="$version "
        # No epoch in the folder's name: make cannot take a colon in a path.
        prefix="$cacheRoot/${package}_${version#*:}_${compiler}${keyExtra}_$recipe"

        if [ -f "$prefix/.complete" ]; then
            log "$package $version ($suite): reusing $prefix"
            echo "$prefix"
            return 0
        fi

        local dir="$work/$package-${version#*:}"

        if ! fetchSource "$package" "$version" "$dir"; then
            log "$package $version ($suite): its source could not be downloaded; trying an older version"
            sed 's/^/    /' "$dir/apt-get-source.log" >&2 || true
            continue
        fi

        log "$package $version ($suite): building into $prefix"
        local started=$SECONDS
        rm -rf "$prefix.partial"
        if ! "$buildFunction" "$dir/src" "$prefix.partial"; then
            log "$package $version ($suite): it did not build (logs above); trying an older version"
            continue
        fi
        touch "$prefix.partial/.complete"
        rm -rf "$prefix"
        mv "$prefix.partial" "$prefix"
        log "$package $version ($suite): built in $((SECONDS - started)) s"
        echo "$prefix"
        return 0
    done <<<"$versions"
    return 1
}

provide libjpeg-turbo "" buildLibjpegTurbo
provide libpng1.6 "_zlib$zlibVersion" buildLibpng
