# Hardening of the optimised Linux builds, the protections Debian gives its own packages
# (dpkg-buildflags with hardening=+all on Debian 12: stack protector, format-string checks, fortified
# libc calls, PIE, full RELRO), plus the stack clash and control-flow protection that newer Debian
# releases add. Set here rather than by the package so that a plain `cmake` Release build has them
# too; they are public flags of plumeda_juce, so JUCE's modules, our sources and everything linking
# them are compiled alike. Debug builds (the sanitizer build among them) are left as they are:
# _FORTIFY_SOURCE needs optimisation.
#
# Stack clash and control-flow protection depend on the target processor, so the compiler is asked
# which it supports: control flow is protected by -fcf-protection on x86 (Intel CET) and by
# -mbranch-protection=standard on 64-bit ARM (BTI landing pads and signed return addresses). GCC
# refuses each flag for the other processor; Clang refuses -fcf-protection on ARM and ignores
# -mbranch-protection on x86 with a warning, which the check takes as a refusal.

include(CheckPIESupported)
check_pie_supported()
# Debian's GCC makes PIE by default; this asks for it from any compiler. Targets made from here on
# take it (plumeda_juce sets it itself).
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fstack-clash-protection PLUMEDA_HAS_STACK_CLASH_PROTECTION)
check_cxx_compiler_flag(-fcf-protection PLUMEDA_HAS_CF_PROTECTION)
if(NOT PLUMEDA_HAS_CF_PROTECTION)
    check_cxx_compiler_flag(-mbranch-protection=standard PLUMEDA_HAS_BRANCH_PROTECTION)
endif()

set(plumedaOptimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
set(plumedaHardeningFlags -fstack-protector-strong)
if(PLUMEDA_HAS_STACK_CLASH_PROTECTION)
    list(APPEND plumedaHardeningFlags -fstack-clash-protection)
endif()
if(PLUMEDA_HAS_CF_PROTECTION)
    list(APPEND plumedaHardeningFlags -fcf-protection)
elseif(PLUMEDA_HAS_BRANCH_PROTECTION)
    list(APPEND plumedaHardeningFlags -mbranch-protection=standard)
endif()
list(APPEND plumedaHardeningFlags -Wformat -Werror=format-security)
target_compile_options(plumeda_juce PUBLIC
    "$<${plumedaOptimised}:${plumedaHardeningFlags};-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
# With link-time optimisation the code is generated at the link, so the code-generation flags go there
# too (as CMAKE_CXX_FLAGS would). Full RELRO in every build: the GOT is read-only once a program runs.
target_link_options(plumeda_juce INTERFACE
    "$<${plumedaOptimised}:${plumedaHardeningFlags}>" "LINKER:-z,relro,-z,now")

